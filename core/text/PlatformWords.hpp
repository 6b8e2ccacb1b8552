#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zendry {

// A word that names a part of the user's desktop, in both languages. Every sentence that mentions one of
// these takes the word from here, so the sentences, the phrase book that reads them back and the feedback
// filter that recognises them always agree; changing a word here changes it everywhere.
struct PlatformWord {
    std::string_view english;
    std::string_view spanish;
};

namespace platformwords {

// Where files are shown: "in your file manager".
inline constexpr PlatformWord fileManager{"your file manager", "el gestor de archivos"};
// The same as a menu or button title: "Show in File Manager".
inline constexpr PlatformWord fileManagerTitle{"File Manager", "el gestor de archivos"};
// The operating system as the one who acts, inside a sentence ("recompressed by the system") ...
inline constexpr PlatformWord theSystem{"the system", "el sistema"};
// ... and at the start of one ("The system couldn't read ...").
inline constexpr PlatformWord theSystemAtStart{"The system", "El sistema"};
// The user's machine.
inline constexpr PlatformWord computer{"your computer", "tu equipo"};
// Sending by mail: "by email" / "por correo".
inline constexpr PlatformWord email{"email", "correo"};
// The same as a menu or button title: "Open in Email".
inline constexpr PlatformWord emailTitle{"Email", "correo"};
// The everyday image editor named beside Photoshop and Affinity.
inline constexpr PlatformWord imageEditor{"GIMP", "GIMP"};
// What stands in for a file without being one: "instead of a link".
inline constexpr PlatformWord link{"a link", "un enlace"};
// The modifier key of shortcuts.
inline constexpr PlatformWord commandKey{"Ctrl", "Ctrl"};
// A folder that is emptied without asking.
inline constexpr PlatformWord selfEmptyingFolder{"a folder the system empties on its own, such as a temporary folder",
                                                 "una carpeta que el sistema vacía sola, como una carpeta temporal"};

// A catalogue text joined from literal pieces and platform words.
inline std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) out += part;
    return out;
}

}  // namespace platformwords
}  // namespace zendry
