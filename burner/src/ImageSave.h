// The save loop both image classes share.
#pragma once

#include "ComBase.h"

#include <atomic>
#include <string>

namespace discwright {

// Streams `image` into `fileName` in 64 KiB chunks with whole-percent progress. The file appears
// under its name only when complete, replacing any file there; a failed or cancelled save
// leaves nothing behind. `className` names the caller in the diagnostic lines.
HRESULT SaveImageToFile(const ImageSource& image, const std::string& fileName, IStarBurnCallBack* callback,
                        const std::atomic<bool>& cancel, const char* className, const CLSID& clsid,
                        std::string* errorText);

} // namespace discwright
