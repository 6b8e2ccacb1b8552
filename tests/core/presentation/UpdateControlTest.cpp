#include "core/presentation/UpdateControl.hpp"

#include <gtest/gtest.h>

namespace zendry {

namespace {
using Pill = UpdateControl::Pill;
using E = UpdateProgress::Event;
constexpr Language en = Language::english;
constexpr Language es = Language::spanish;

UpdateProgress progressAfter(std::initializer_list<E> events) {
    UpdateProgress p;
    for (const E& e : events) p.apply(e);
    return p;
}
}  // namespace

TEST(UpdateControl, PillForEveryActivity) {
    const auto waiting = UpdateActivity::waiting("2.1");
    const auto installing = UpdateActivity::installing();
    const auto halfway = progressAfter({E::expectedLength(10), E::received(5)});
    const auto unknownLength = progressAfter({E::received(5)});
    const auto extracting = progressAfter({E::extracting(0.5)});
    struct Case {
        const char* name;
        UpdateControl control;
        std::optional<Pill> pill;
    };
    const Case cases[] = {
        {"idle", UpdateControl(UpdateActivity::idle(), true, halfway, en), std::nullopt},
        {"waiting", UpdateControl(waiting, false, std::nullopt, en), Pill{"Update to 2.1", true, {}, {}}},
        {"waiting while busy", UpdateControl(waiting, true, std::nullopt, en),
         Pill{"Update to 2.1", false, "Updating restarts Zendry. Save or clear what is in the list first.", {}}},
        {"waiting while busy, Spanish", UpdateControl(waiting, true, std::nullopt, es),
         Pill{"Actualizar a 2.1", false,
              "Actualizar reinicia Zendry. Primero guarda o quita lo que hay en la lista.", {}}},
        {"installing without progress", UpdateControl(installing, false, std::nullopt, en),
         Pill{"Installing update\u2026", false, {}, {}}},
        {"downloading", UpdateControl(installing, true, halfway, en),
         Pill{"Downloading update\u2026", false, {}, 0.425}},
        {"downloading, length unknown", UpdateControl(installing, false, unknownLength, es),
         Pill{"Descargando actualizaci\u00F3n\u2026", false, {}, {}}},
        {"extracting", UpdateControl(installing, false, extracting, en),
         Pill{"Installing update\u2026", false, {}, 0.925}},
        {"installing", UpdateControl(installing, false, progressAfter({E::installing()}), es),
         Pill{"Instalando actualizaci\u00F3n\u2026", false, {}, {}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.control.pill.has_value(), c.pill.has_value()) << c.name;
        if (!c.pill) continue;
        EXPECT_EQ(c.control.pill->title, c.pill->title) << c.name;
        EXPECT_EQ(c.control.pill->isEnabled, c.pill->isEnabled) << c.name;
        EXPECT_EQ(c.control.pill->reason, c.pill->reason) << c.name;
        ASSERT_EQ(c.control.pill->progress.has_value(), c.pill->progress.has_value()) << c.name;
        if (c.pill->progress) {
            EXPECT_DOUBLE_EQ(*c.control.pill->progress, *c.pill->progress) << c.name;
        }
    }
}

TEST(UpdateReminder, VisibilityActionAndTexts) {
    EXPECT_FALSE(UpdateReminder::none().isVisible());
    EXPECT_EQ(UpdateReminder::none().title(en), "");
    EXPECT_EQ(UpdateReminder::none().detail(es), "");

    const UpdateReminder idle{"2.1", false};
    EXPECT_TRUE(idle.isActionable());
    EXPECT_EQ(idle.title(en), "Zendry 2.1 is available");
    EXPECT_EQ(idle.title(es), "Zendry 2.1 est\u00E1 disponible");
    EXPECT_EQ(idle.detail(en), "Updating restarts Zendry.");

    const UpdateReminder busy{"2.1", true};
    EXPECT_TRUE(busy.isVisible());
    EXPECT_FALSE(busy.isActionable());
    EXPECT_EQ(busy.detail(en), "Updating restarts Zendry. Finish or save what is in the list first.");
    EXPECT_EQ(busy.detail(es), "Actualizar reinicia Zendry. Primero termina o guarda lo que hay en la lista.");
    EXPECT_EQ(UpdateReminder::actionTitle(es), "Actualizar");
    EXPECT_EQ(UpdateReminder::actionTitle(en), "Update");
}

}  // namespace zendry
