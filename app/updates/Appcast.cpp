/*
 * Turns the text of an update feed into a list of offers and picks the one to propose. The XML is
 * read as a stream, and each enclosure inside an item is judged by itself: a bad one is dropped,
 * while broken XML rejects the whole feed. Builds are kept as text but compared as integers, so 10
 * ranks above 9.
 */
#include "app/updates/Appcast.hpp"

#include <QXmlStreamReader>

#include <charconv>

#include "app/updates/UpdateInstaller.hpp"
#include "base/ZendryError.hpp"

namespace zendry::appcast {

namespace {

std::optional<int64_t> number(const std::string& text) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "12" gives 12 and "-3" gives -3, while "", "+12", "
    // 12", "12a" and values beyond 64 bits give none.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<AppcastItem> parse(const QByteArray& xml) {
    if (xml.size() > maxFeedBytes) throw ZendryError("The update feed is too large.");
    QXmlStreamReader reader(xml);
    std::vector<AppcastItem> items;
    bool sawRss = false;
    bool inItem = false;
    while (!reader.atEnd()) {
        reader.readNext();
        // A document type could declare entities; a feed has no use for one.
        if (reader.tokenType() == QXmlStreamReader::DTD) throw ZendryError("The update feed is not a feed.");
        if (reader.isStartElement()) {
            if (reader.name() == QLatin1String("rss") && reader.namespaceUri().isEmpty()) sawRss = true;
            if (reader.name() == QLatin1String("item")) inItem = true;
            if (inItem && reader.name() == QLatin1String("enclosure")) {
                const auto attributes = reader.attributes();
                const auto ours = [&](const char* name) {
                    return attributes.value(QLatin1String(kNamespace), QLatin1String(name)).toString().toStdString();
                };
                AppcastItem item;
                item.url = attributes.value(QLatin1String("url")).toString().toStdString();
                const auto length = number(attributes.value(QLatin1String("length")).toString().toStdString());
                item.build = ours("build");
                item.displayVersion = ours("version");
                item.signature = ours("signature");
                // A missing attribute reads as an empty string and so fails its test here; the
                // enclosure is left out and reading goes on.
                if (length && *length > 0 && item.url.starts_with("https://") && updateinstall::isBuildNumber(item.build) &&
                    !item.displayVersion.empty() && !item.signature.empty()) {
                    item.length = *length;
                    items.push_back(std::move(item));
                }
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item")) {
            inItem = false;
        }
    }
    // The loop also ends on an XML error, so this test comes after it, and items collected before
    // the error are discarded. A feed with an rss element but no usable items gives an empty list.
    if (reader.hasError() || !sawRss) throw ZendryError("The update feed is not a feed.");
    return items;
}

std::optional<AppcastItem> newest(const std::vector<AppcastItem>& items, int64_t ourBuild,
                                  std::optional<int64_t> skipped) {
    std::optional<AppcastItem> best;
    int64_t bestBuild = ourBuild;
    for (const auto& item : items) {
        const auto build = number(item.build);
        // An unset skipped differs from every build, so nothing is passed over then. With ourBuild
        // 10, builds 11, 14 and 12 and skipped 14, the result is 12. Of two items with the same
        // build the first is kept, and a build too large for 64 bits is ignored.
        if (build && *build > bestBuild && build != skipped) {
            bestBuild = *build;
            best = item;
        }
    }
    return best;
}

}  // namespace zendry::appcast
