/*
 * Fills in the callbacks and paths that the queue works with, taken from the running process and
 * its desktop session. The environment is copied into a map at the time of the call, so later
 * changes to it don't show. The worker and the resources are located from the folder of the
 * running program, and both paths stay empty when that folder is unknown. The two panels answer
 * none, as a cancelled panel would, until a caller puts other functions in their place.
 */
#include "app/shell/queue/QueueServices.hpp"

#include <QDir>

#include <unistd.h>

#include "app/common/ProgramFolder.hpp"
#include "app/shell/queue/DesktopSession.hpp"
#include "core/presentation/SaveSession.hpp"
#include "core/scratch/ScratchLayout.hpp"
#include "platform/process/Process.hpp"

extern char** environ;

namespace zendry {

namespace fs = std::filesystem;

std::map<std::string, std::string> QueueServices::processEnvironment() {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        // Splits at the first '=' only, so "A=b=c" gives the name "A" and the value "b=c". An
        // entry without '=' is skipped, and emplace keeps the first of two entries with the same
        // name.
        if (equals != std::string::npos) environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

QueueServices QueueServices::standard() {
    QueueServices services;
    services.chooseFiles = [](const FileChoice&) { return std::optional<std::vector<std::string>>(); };
    services.chooseFolder = [](const FolderChoice&) { return std::optional<fs::path>(); };
    services.reveal = [](const fs::path& file) { desktopsession::reveal(file); };
    services.beginActivity = desktopsession::inhibitIdle;
    services.endActivity = desktopsession::endInhibitor;
    services.physicalMemory = platform::physicalMemoryBytes;
    services.environment = processEnvironment();
    services.temporaryFolder = QDir::tempPath().toStdString();
    services.isTemporaryFolder = [](const fs::path& folder) { return SaveSession::isTemporary(folder); };
    const fs::path program = programFolder();
    // Never argv[0]: a bare name would be looked up in the current folder.
    services.resourcesFolder = program.empty() ? fs::path() : (program / "../share/zendry").lexically_normal();
    // The path is tidied as text, without a look at the disk: /opt/z/bin gives
    // /opt/z/libexec/zendry/ZendryWorker whether or not that file exists.
    services.worker = program.empty() ? fs::path() : (program / "../libexec/zendry/ZendryWorker").lexically_normal();
    services.rootName = scratchlayout::newRoot;
    return services;
}

}  // namespace zendry
