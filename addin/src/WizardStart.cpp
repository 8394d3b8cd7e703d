#include "vantrel/WizardStart.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#ifndef HALVORAN_INSTALLED_WIZARD
#define HALVORAN_INSTALLED_WIZARD "/usr/bin/halvoran"
#endif

namespace vantrel {

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::NoPresentation:
        return "no presentation";
    case Outcome::NeverSaved:
        return "never saved";
    case Outcome::NotLocal:
        return "not a local file";
    case Outcome::Cancelled:
        return "cancelled";
    case Outcome::SaveFailed:
        return "save failed";
    case Outcome::StartFailed:
        return "start failed";
    case Outcome::Started:
        return "started";
    }
    return "unknown";
}

std::string fill(const char* pattern, const std::string& value) {
    std::string text(pattern);
    if (const auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

Outcome handOver(const Presentation& presentation, Host& host) {
    if (!presentation.open) {
        host.show(Kind::Information, kNoPresentation);
        return Outcome::NoPresentation;
    }
    if (!presentation.saved) {
        host.show(Kind::Information, kNeverSaved);
        return Outcome::NeverSaved;
    }
    // The wizard opens the file itself; a deck kept on a server has no path it could open.
    if (!presentation.local || presentation.path.empty()) {
        host.show(Kind::Information, kNotLocal);
        return Outcome::NotLocal;
    }
    if (presentation.modified) {
        switch (host.show(Kind::Question, fill(kSaveChanges, presentation.path))) {
        case Answer::Cancel:
            return Outcome::Cancelled;
        case Answer::No:
            break; // the wizard takes the file as it is stored
        case Answer::Yes: {
            std::string reason;
            if (!host.save(reason)) {
                // Converting the older file after the user asked for the newer would be a wrong result.
                host.show(Kind::Error, fill(kSaveFailed, reason));
                return Outcome::SaveFailed;
            }
            break;
        }
        }
    }
    std::string reason;
    if (!host.startWizard(presentation.path, reason)) {
        host.show(Kind::Error, fill(kStartFailed, reason));
        return Outcome::StartFailed;
    }
    return Outcome::Started;
}

std::string wizardProgram() {
    if (const char* named = std::getenv(kWizardVariable); named && *named)
        return named;
    return HALVORAN_INSTALLED_WIZARD;
}

namespace {

// Owner of a spawn description, released however the start ends.
template <class T, int (*Init)(T*), int (*Destroy)(T*)> struct SpawnSetting {
    T value;
    SpawnSetting() { Init(&value); }
    ~SpawnSetting() { Destroy(&value); }
    SpawnSetting(const SpawnSetting&) = delete;
    SpawnSetting& operator=(const SpawnSetting&) = delete;
};
using SpawnActions =
    SpawnSetting<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnSetting<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

} // namespace

bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                   std::string& reason) {
    // Checked first so the message can say what is wrong with the program file itself.
    if (::access(program.c_str(), X_OK) != 0) {
        reason = program + ": " + std::strerror(errno);
        return false;
    }
    // The office keeps many descriptors open without close-on-exec (the open document among
    // them); the wizard gets none of them, and no standard input of the office's.
    SpawnActions actions;
    posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions.value, STDERR_FILENO + 1);
    // A session of its own, so that it outlives the office, with the signal set-up a program
    // expects rather than the office's.
    SpawnAttributes attributes;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes.value, &none);
    posix_spawnattr_setsigdefault(&attributes.value, &all);
    posix_spawnattr_setflags(&attributes.value,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> owned{program};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int error =
            posix_spawn(&pid, program.c_str(), &actions.value, &attributes.value, argv.data(), environ);
        error != 0) {
        reason = program + ": " + std::strerror(error);
        return false;
    }
    // Someone must collect the wizard's exit, or it stays a zombie of the office until the
    // office ends; a thread that only waits for it does.
    try {
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the wizard runs all the same, and the office collects it at its end.
    }
    return true;
}

} // namespace vantrel
