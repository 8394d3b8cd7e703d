// The export table by ordinal, through which hosts bind to the engine.
#include "rendorix/Rendorix.h"

extern "C" {

void* RendorixProcByOrdinal(int32_t ordinal) {
    struct Entry {
        int32_t ordinal;
        void* address;
    };
    static const Entry table[] = {
        {1, reinterpret_cast<void*>(&GetParameter)},
        {2, reinterpret_cast<void*>(&CheckVersion)},
        {3, reinterpret_cast<void*>(&InitEngine)},
        {4, reinterpret_cast<void*>(&ExitEngine)},
        {5, reinterpret_cast<void*>(&PrepareConversion)},
        {6, reinterpret_cast<void*>(&SetSlidePercent)},
        {7, reinterpret_cast<void*>(&SetAspect)},
        {8, reinterpret_cast<void*>(&SetVideoFormat)},
        {9, reinterpret_cast<void*>(&AddPowerPoint)},
        {10, reinterpret_cast<void*>(&RemovePowerPoint)},
        {11, reinterpret_cast<void*>(&StartCreateDvdImage)},
        {12, reinterpret_cast<void*>(&SelectPowerPoint)},
        {13, reinterpret_cast<void*>(&CreateTempFile)},
        {14, reinterpret_cast<void*>(&SetPlayMode)},
        {15, reinterpret_cast<void*>(&PlaySlide)},
        {16, reinterpret_cast<void*>(&GotoSlide)},
        {17, reinterpret_cast<void*>(&StopSlide)},
        {18, reinterpret_cast<void*>(&UniteBuildWithPrevious)},
        {19, reinterpret_cast<void*>(&SetBuildDuration)},
        {20, reinterpret_cast<void*>(&SetNotifyCallback)},
        {21, reinterpret_cast<void*>(&SetLogFile)},
        {22, reinterpret_cast<void*>(&GetLogFile)},
        {23, reinterpret_cast<void*>(&GetFailureReason)},
        {200, reinterpret_cast<void*>(&PlayBgMusic)},
        {201, reinterpret_cast<void*>(&StopBgMusic)},
        {202, reinterpret_cast<void*>(&MuteBgMusic)},
        {203, reinterpret_cast<void*>(&PauseBgMusic)},
        {204, reinterpret_cast<void*>(&ResumeBgMusic)},
        {205, reinterpret_cast<void*>(&OpenVolumeControl)},
        {400, reinterpret_cast<void*>(&SetHintText)},
        {501, reinterpret_cast<void*>(&CheckPowerPointFile)},
    };
    for (const auto& entry : table)
        if (entry.ordinal == ordinal) return entry.address;
    return nullptr;
}

} // extern "C"
