// The engine bound by ordinal, as every host binds it.
#pragma once

#include "rendorix/Rendorix.h"

#include <string>

namespace halvoran {

struct EngineBinding {
    decltype(&::GetParameter) GetParameter = nullptr;
    decltype(&::CheckVersion) CheckVersion = nullptr;
    decltype(&::InitEngine) InitEngine = nullptr;
    decltype(&::ExitEngine) ExitEngine = nullptr;
    decltype(&::PrepareConversion) PrepareConversion = nullptr;
    decltype(&::SetSlidePercent) SetSlidePercent = nullptr;
    decltype(&::SetAspect) SetAspect = nullptr;
    decltype(&::SetVideoFormat) SetVideoFormat = nullptr;
    decltype(&::AddPowerPoint) AddPowerPoint = nullptr;
    decltype(&::RemovePowerPoint) RemovePowerPoint = nullptr;
    decltype(&::StartCreateDvdImage) StartCreateDvdImage = nullptr;
    decltype(&::SelectPowerPoint) SelectPowerPoint = nullptr;
    decltype(&::SetNotifyCallback) SetNotifyCallback = nullptr;
    decltype(&::SetHintText) SetHintText = nullptr;
    decltype(&::CheckPowerPointFile) CheckPowerPointFile = nullptr;
    decltype(&::CreateTempFile) CreateTempFile = nullptr;
    decltype(&::SetLogFile) SetLogFile = nullptr;
    decltype(&::GetLogFile) GetLogFile = nullptr;
    decltype(&::GetFailureReason) GetFailureReason = nullptr;

    // Resolves every entry; false names the first ordinal that is missing in `missing`.
    bool bind(std::string& missing);
    // The record version and sizes this host was built with, checked by the engine.
    bool checkVersion() const;
    // The run's log file and the reason the last job or check stopped, as UTF-8.
    std::string logFile() const;
    std::string failureReason() const;
};

} // namespace halvoran
