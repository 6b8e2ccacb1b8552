#include "platform/image/heif/HeifBoxes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/image/ImageSource.hpp"

namespace zendry::platform {
namespace {

using ByteList = std::vector<uint8_t>;

ByteList box(const char* type, const ByteList& body) {
    const uint32_t n = static_cast<uint32_t>(body.size() + 8);
    ByteList b = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

ByteList cat(std::initializer_list<ByteList> parts) {
    ByteList out;
    for (const ByteList& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

ByteList infe(uint16_t id, const char* type) {
    ByteList body = {2, 0, 0, 0, uint8_t(id >> 8), uint8_t(id), 0, 0};
    body.insert(body.end(), type, type + 4);
    body.push_back(0);  // empty name
    return box("infe", body);
}

// A HEIF meta box: a primary item 1, items of the given types, and item 1 tied to the properties.
ByteList heif(std::initializer_list<ByteList> items, std::initializer_list<ByteList> properties) {
    ByteList iinfBody = {0, 0, 0, 0, 0, static_cast<uint8_t>(items.size())};
    for (const ByteList& i : items) iinfBody.insert(iinfBody.end(), i.begin(), i.end());
    ByteList ipcoBody;
    for (const ByteList& p : properties) ipcoBody.insert(ipcoBody.end(), p.begin(), p.end());
    ByteList ipmaBody = {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, static_cast<uint8_t>(properties.size())};
    for (size_t i = 1; i <= properties.size(); ++i) ipmaBody.push_back(static_cast<uint8_t>(i));
    const ByteList meta = box("meta", cat({{0, 0, 0, 0}, box("pitm", {0, 0, 0, 0, 0, 1}), box("iinf", iinfBody),
                                           box("iprp", cat({box("ipco", ipcoBody), box("ipma", ipmaBody)}))}));
    return cat({box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'}), meta});
}

TEST(HeifBoxes, ReadsTurnsInOrderAndToneMapItems) {
    const ByteList turned = heif({infe(1, "hvc1")}, {box("irot", {1}), box("imir", {1})});
    const heif::BoxFacts facts = heif::readBoxFacts(turned);
    ASSERT_EQ(facts.primaryTransforms.size(), 2u);
    // A quarter turn counter-clockwise, then a left-right mirror: the transverse, EXIF 7.
    EXPECT_EQ(orientationOf(facts.primaryTransforms.data(), 2), 7);
    EXPECT_FALSE(facts.hasToneMapItem);

    const ByteList toneMapped = heif({infe(1, "hvc1"), infe(2, "tmap")}, {});
    EXPECT_TRUE(heif::readBoxFacts(toneMapped).hasToneMapItem);
    std::optional<ImageSource> s = ImageSource::fromBytes(toneMapped);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->typeIdentifier(), "public.heic");
    EXPECT_TRUE(s->hasGainMap()) << "an ISO gain map is seen even where libheif does not expose it";

    // Cut anywhere, the reader stays inside the bytes and simply finds less.
    for (size_t n = 0; n < turned.size(); ++n) (void)heif::readBoxFacts(std::span<const uint8_t>(turned.data(), n));
}

}  // namespace
}  // namespace zendry::platform
