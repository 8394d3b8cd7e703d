#include "vantrel/WizardStart.h"

#include <osl/file.h>
#include <osl/process.h>
#include <rtl/ustring.hxx>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#ifndef HALVORAN_INSTALLED_WIZARD
#define HALVORAN_INSTALLED_WIZARD "/usr/bin/halvoran"
#endif

namespace vantrel {
using rtl::OUString;

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::NoPresentation: return "no presentation";
    case Outcome::NeverSaved: return "never saved";
    case Outcome::NotLocal: return "not a local file";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::SaveFailed: return "save failed";
    case Outcome::StartFailed: return "start failed";
    case Outcome::Started: return "started";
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
        case Answer::Cancel: return Outcome::Cancelled;
        case Answer::No: break; // the wizard takes the file as it is stored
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

OUString fromUtf8(const std::string& text) {
    return OUString(text.data(), sal_Int32(text.size()), RTL_TEXTENCODING_UTF8);
}

const char* processError(oslProcessError error) {
    switch (error) {
    case osl_Process_E_NotFound: return "not found";
    case osl_Process_E_NoPermission: return "no permission";
    case osl_Process_E_TimedOut: return "timed out";
    default: return "the system refused to start it";
    }
}

} // namespace

bool startDetached(const std::string& program, const std::vector<std::string>& arguments, std::string& reason) {
    // Checked first so the message can say what is wrong with the program file itself.
    if (::access(program.c_str(), X_OK) != 0) {
        reason = program + ": " + std::strerror(errno);
        return false;
    }
    OUString url;
    if (osl_getFileURLFromSystemPath(fromUtf8(program).pData, &url.pData) != osl_File_E_None) {
        reason = program + ": not a usable path";
        return false;
    }
    std::vector<OUString> owned;
    owned.reserve(arguments.size());
    std::vector<rtl_uString*> vector;
    for (const auto& argument : arguments) {
        owned.push_back(fromUtf8(argument));
        vector.push_back(owned.back().pData);
    }
    oslProcess process = nullptr;
    // The office's own process start: it waits for its children, so none is left a zombie, and
    // DETACHED puts the wizard in a session of its own, so it outlives the office.
    const oslProcessError error =
        osl_executeProcess(url.pData, vector.data(), sal_uInt32(vector.size()), osl_Process_DETACHED, nullptr,
                           nullptr, nullptr, 0, &process);
    if (error != osl_Process_E_None) {
        reason = program + ": " + processError(error);
        return false;
    }
    osl_freeProcessHandle(process);
    return true;
}

} // namespace vantrel
