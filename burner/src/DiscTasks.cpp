#include "discwright/DiscTasks.h"

#include "BurnDrive.h"
#include "ComBase.h"
#include "DvdFileOrder.h"
#include "UdfVolume.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <sys/stat.h>

namespace discwright {
namespace {

namespace fs = std::filesystem;

// Forwards save progress to a task's callback and turns its "stop" into a cancel.
class TaskCallBack final : public ComObject<IStarBurnCallBack> {
public:
    TaskCallBack(const TaskProgress& progress, IDVDVideoImage* image)
        : m_progress(progress), m_image(image) {}
    HRESULT ProgressCallBack(std::int32_t percent) override {
        if (m_progress && !m_progress(percent))
            m_image->Cancel();
        return S_OK;
    }

private:
    const TaskProgress& m_progress;
    IDVDVideoImage* m_image;
};

bool SameLetters(const std::string& a, const char* b) {
    return std::equal(a.begin(), a.end(), b, b + std::strlen(b),
                      [](char x, char y) { return std::toupper(static_cast<unsigned char>(x)) == y; });
}

// The files of the VIDEO_TS folder inside `dvdFolder`, or of `dvdFolder` itself.
bool ListVideoTs(const fs::path& dvdFolder, std::vector<std::string>* files, std::string* errorText) {
    std::error_code ec;
    fs::path videoTs;
    if (SameLetters(dvdFolder.filename().string(), "VIDEO_TS"))
        videoTs = dvdFolder;
    for (fs::directory_iterator it(dvdFolder, ec), end; !ec && it != end && videoTs.empty(); it.increment(ec))
        if (it->is_directory() && SameLetters(it->path().filename().string(), "VIDEO_TS"))
            videoTs = it->path();
    if (ec || videoTs.empty()) {
        *errorText = "No VIDEO_TS folder in '" + dvdFolder.string() + "'";
        return false;
    }
    for (fs::directory_iterator it(videoTs, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            files->push_back(it->path().string());
    if (ec) {
        *errorText = "Can't read '" + videoTs.string() + "': " + ec.message();
        return false;
    }
    std::sort(files->begin(), files->end());
    return true;
}

HRESULT BuildImage(const fs::path& dvdFolder, const std::string& volumeId, ComPtr<IDVDVideoImage>* image,
                   std::string* errorText) {
    std::vector<std::string> files;
    if (!ListVideoTs(dvdFolder, &files, errorText))
        return FromSystemError(ENOENT);
    HRESULT hr = CreateDvdVideoImageObject(image->Put());
    if (Failed(hr))
        return hr;
    for (const auto& f : files)
        if (Failed(hr = (*image)->AddFile(f)))
            return hr;
    if (Failed(hr = (*image)->Build(volumeId, VARIANT_FALSE)))
        (*image)->get_ErrorMessage(errorText);
    return hr;
}

HRESULT Burn(const ImageSource& image, const std::string& driveAddress, const BurnSettings& settings,
             const TaskProgress& progress, std::string* errorText) {
    LibraryError error;
    auto drive = BurnDrive::Grab(driveAddress, &error);
    DiscState state;
    std::atomic<bool> cancel{false};
    int last = -1;
    const BurnProgress forward = [&](std::uint64_t total, std::uint64_t done) {
        const int percent = total > 0 ? int(done * 100 / total) : 0;
        if (percent != last && progress && !progress(percent))
            cancel = true;
        last = percent;
    };
    bool ok = drive && drive->ReadDiscState(&state, &error);
    if (ok && (!state.trackValid || !ImageFits(image.SizeInBytes(), state.freeBlocks))) {
        *errorText = "Disc does not have enough space!";
        return DW_E_NO_SPACE;
    }
    if (ok && settings.writeSpeed > 0)
        ok = drive->SetSpeeds(0, settings.writeSpeed, &error);
    if (ok) {
        BurnOptions options;
        options.testWrite = settings.testWrite;
        options.nextSessionAllowed = settings.nextSessionAllowed;
        options.padding = settings.padding;
        ok = drive->WriteTrack(image, options, forward, &cancel, &error);
    }
    if (ok)
        return S_OK;
    *errorText = error.text;
    return error.exception == kExceptionSystem ? FromSystemError(error.systemError)
                                               : FromException(error.exception);
}

} // namespace

HRESULT SaveDvdVideoIso(const fs::path& dvdFolder, const std::string& volumeId, const fs::path& isoFile,
                        const TaskProgress& progress, std::string* errorText) {
    try {
        ComPtr<IDVDVideoImage> image;
        HRESULT hr = BuildImage(dvdFolder, volumeId, &image, errorText);
        if (Failed(hr))
            return hr;
        auto callback = MakeObject<TaskCallBack>(progress, image.Get());
        if (!callback)
            return E_OUTOFMEMORY;
        hr = image->SaveImageToFile(isoFile.string(), callback.Get());
        if (Failed(hr))
            image->get_ErrorMessage(errorText);
        return hr;
    } catch (const std::exception& e) {
        *errorText = e.what();
        return E_FAIL;
    }
}

HRESULT BurnDvdVideoFolder(const fs::path& dvdFolder, const std::string& volumeId,
                           const std::string& driveAddress, const BurnSettings& settings,
                           const TaskProgress& progress, std::string* errorText) {
    try {
        ComPtr<IDVDVideoImage> image;
        HRESULT hr = BuildImage(dvdFolder, volumeId, &image, errorText);
        if (Failed(hr))
            return hr;
        std::uint64_t handle = 0;
        if (Failed(hr = image->get_FileSystemHandle(&handle)))
            return hr;
        const auto source = FindImage(std::uint32_t(handle));
        if (!source)
            return E_FAIL;
        return Burn(*source, driveAddress, settings, progress, errorText);
    } catch (const std::exception& e) {
        *errorText = e.what();
        return E_FAIL;
    }
}

HRESULT BurnImageFile(const fs::path& imageFile, const std::string& driveAddress,
                      const BurnSettings& settings, const TaskProgress& progress, std::string* errorText) {
    try {
        LibraryError error;
        const auto source = FileImage(imageFile.string(), &error);
        if (!source) {
            *errorText = error.text;
            return FromSystemError(error.systemError);
        }
        return Burn(*source, driveAddress, settings, progress, errorText);
    } catch (const std::exception& e) {
        *errorText = e.what();
        return E_FAIL;
    }
}

} // namespace discwright
