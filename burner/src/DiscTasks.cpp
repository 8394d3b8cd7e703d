/*
 * Runs the disc jobs: finding drives that can write, burning a DVD folder or a ready image file,
 * and saving a DVD folder as an ISO file. A folder job collects the VIDEO_TS files, builds an
 * image object from them, then either passes that image's source to a grabbed drive or lets the
 * object save itself. The folder burn settles disc problems through the dialogue's callbacks
 * before it writes, while the image file burn makes a single attempt. Failures come back as an
 * HRESULT, and a progress callback that returns false asks for a cancel.
 */
#include "discwright/DiscTasks.h"

#include "BurnDrive.h"
#include "ComBase.h"
#include "DvdFileOrder.h"
#include "UdfVolume.h"
#include "discwright/Discwright.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace discwright {
namespace {

namespace fs = std::filesystem;

// Forwards save progress to a task's callback and turns its "stop" into a cancel.
class TaskCallBack final : public ComObject<IStarBurnCallBack> {
public:
    TaskCallBack(const TaskProgress& progress, IDVDVideoImage* image)
        : m_progress(progress), m_image(image) {}
    HRESULT ProgressCallBack(std::int32_t percent) override {
        // An empty callback lets the save run on. The stop travels through the image's cancel
        // flag, not through the return value. Cancel() takes no lock, so it can be called here
        // while SaveImageToFile still holds the image's own.
        if (m_progress && !m_progress(percent))
            m_image->Cancel();
        return S_OK;
    }

private:
    // Both members are borrowed: the progress function and the image must outlive this object, as
    // they do in SaveDvdVideoIso.
    const TaskProgress& m_progress;
    IDVDVideoImage* m_image;
};

// Only `a` is upper-cased, so `b` has to be given in capitals. Names of different length never
// match, because both ends are passed to std::equal.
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
    // The iterator is opened even when `videoTs` is already set, so an unreadable folder shows up
    // in `ec` in both cases. The search stops at the first match.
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
    // Directory iteration has no defined order. Sorting makes the order of the AddFile calls
    // repeatable, which matters because DvdLayoutOrder leaves equal files as they were added.
    std::sort(files->begin(), files->end());
    return true;
}

// Every file has to be added before Build, which works from the list as it stands then. A folder
// that can't be listed gives ENOENT whatever the cause, with the detail in `errorText`.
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

// The built image as the drives read it; `image` keeps it alive.
HRESULT BuildImageSource(const fs::path& dvdFolder, const std::string& volumeId,
                         ComPtr<IDVDVideoImage>* image, std::shared_ptr<const ImageSource>* source,
                         std::string* errorText) {
    HRESULT hr = BuildImage(dvdFolder, volumeId, image, errorText);
    if (Failed(hr))
        return hr;
    // The image widens its 32-bit handle with sign extension, so 0x80000001 arrives as
    // 0xFFFFFFFF80000001. Cutting it back to 32 bits restores the value that FindImage looks up.
    std::uint64_t handle = 0;
    if (Failed(hr = (*image)->get_FileSystemHandle(&handle)))
        return hr;
    *source = FindImage(std::uint32_t(handle));
    return *source ? S_OK : E_FAIL;
}

// One attempt at writing `image` to whatever disc is in the drive. `ok` carries the first failure
// past the later steps, so `error` still describes that failure at the end.
HRESULT Burn(const ImageSource& image, const std::string& driveAddress, const BurnSettings& settings,
             const TaskProgress& progress, std::string* errorText) {
    LibraryError error;
    auto drive = BurnDrive::Grab(driveAddress, &error);
    DiscState state;
    std::atomic<bool> cancel{false};
    // Starting at -1 makes the first report, 0 percent, count as a change. After that the callback
    // runs only when the whole number moves: 500000 of 2000000 gives 25, and a total of 0 gives 0.
    int last = -1;
    const BurnProgress forward = [&](std::uint64_t total, std::uint64_t done) {
        const int percent = total > 0 ? int(done * 100 / total) : 0;
        if (percent != last && progress && !progress(percent))
            cancel = true;
        last = percent;
    };
    bool ok = drive && drive->ReadDiscState(&state, &error);
    // `state` means something only after a successful read, hence the test of `ok` first. A drive
    // or read error therefore keeps its own message instead of being reported as lack of space.
    if (ok && (!state.trackValid || !ImageFits(image.SizeInBytes(), state.freeBlocks))) {
        *errorText = "Disc does not have enough space!";
        return DW_E_NO_SPACE;
    }
    // A write speed of 0 leaves the drive's current setting alone.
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

// Names the MMC profile number of a medium. Both DVD-RW profiles share one name, and an unlisted
// number gives an empty string, which FindBurners allows for when it joins the text.
const char* ProfileName(std::int32_t profile) {
    switch (profile) {
    case 0x08:
        return "CD-ROM";
    case 0x09:
        return "CD-R";
    case 0x0A:
        return "CD-RW";
    case 0x10:
        return "DVD-ROM";
    case 0x11:
        return "DVD-R";
    case 0x12:
        return "DVD-RAM";
    case 0x13:
    case 0x14:
        return "DVD-RW";
    case 0x15:
        return "DVD-R DL";
    case 0x1A:
        return "DVD+RW";
    case 0x1B:
        return "DVD+R";
    case 0x2B:
        return "DVD+R DL";
    case 0x41:
        return "BD-R";
    case 0x43:
        return "BD-RE";
    case 0xFFFF:
        return "file";
    default:
        return "";
    }
}

// Asks one yes/no property through a member pointer. A query that fails counts as "no", so a drive
// is never listed on the strength of an unanswered question.
bool Yes(IDevice* device, HRESULT (IDevice::*member)(VARIANT_BOOL*)) {
    VARIANT_BOOL value = VARIANT_FALSE;
    return Succeeded((device->*member)(&value)) && value != VARIANT_FALSE;
}

HRESULT FromLibrary(const LibraryError& error) {
    return error.exception == kExceptionSystem ? FromSystemError(error.systemError)
                                               : FromException(error.exception);
}

// No disc in the drive, or one it cannot read: libburn's "not ready".
constexpr long kExceptionNoDisc = 8;

// Looks at the disc until it can take `imageBytes`, asking the person on the way. Leaves the
// drive grabbed and ready to write in `*drive` on success.
HRESULT ReadyDisc(const std::string& address, std::uint64_t imageBytes, const BurnDialogue& dialogue,
                  std::unique_ptr<BurnDrive>* drive, std::string* errorText) {
    // Ejects before asking, so the person finds the tray open, and drops the drive so that the
    // next round grabs it afresh. The eject error goes to a separate variable because callers
    // still need the original one. Without a useAnotherDisc callback the answer is no, which ends
    // ReadyDisc with the current problem.
    const auto anotherDisc = [&](DiscProblem problem) {
        LibraryError ignored;
        if (*drive)
            (*drive)->Eject(&ignored);
        drive->reset();
        return dialogue.useAnotherDisc && dialogue.useAnotherDisc(problem);
    };
    // Each round judges one disc from scratch. The loop is left by a ready disc, a cancel, a drive
    // error or a refusal to change discs; each retry has gone through `anotherDisc`, so `*drive`
    // is empty by then.
    for (;;) {
        // Nothing is written yet: a cancel now only lets the drive go.
        if (dialogue.progress && !dialogue.progress(0)) {
            *errorText = "Cancelled";
            return FromException(kExceptionUserInteraction);
        }
        LibraryError error;
        if (!*drive && !(*drive = BurnDrive::Grab(address, &error))) {
            *errorText = error.text;
            return FromLibrary(error);
        }
        DiscState state;
        if (!(*drive)->ReadDiscState(&state, &error)) {
            // Only "no disc" can be cured by the person. Other read errors end the job at once.
            if (error.exception != kExceptionNoDisc) {
                *errorText = error.text;
                return FromLibrary(error);
            }
            if (!anotherDisc(DiscProblem::NoDisc)) {
                *errorText = error.text;
                return FromLibrary(error);
            }
            continue;
        }
        // Erasing needs a written, erasable disc and an explicit yes. If the person declines, or
        // no callback is set, the disc is kept as it is and may still pass the space test below.
        if (!state.blank && state.erasable && dialogue.eraseDisc && dialogue.eraseDisc()) {
            if (dialogue.erasing)
                dialogue.erasing(true);
            // The state is read again because erasing changes the free space, and the old figures
            // would fail the test below. erasing(false) comes before the result is looked at, so
            // the caller's display is ended after a failure too.
            const bool erased = (*drive)->Blank(true, &error) && (*drive)->ReadDiscState(&state, &error);
            if (dialogue.erasing)
                dialogue.erasing(false);
            if (!erased) {
                if (!anotherDisc(DiscProblem::EraseFailed)) {
                    *errorText = error.text;
                    return FromLibrary(error);
                }
                continue;
            }
        }
        if (state.trackValid && ImageFits(imageBytes, state.freeBlocks))
            return S_OK;
        if (!anotherDisc(DiscProblem::NotEnoughSpace)) {
            *errorText = "Disc does not have enough space!";
            return DW_E_NO_SPACE;
        }
    }
}

} // namespace

// Lists the drives that write DVDs and, if `cdWritersToo` is set, those that write only CDs. The
// old contents of `burners` are cleared first. A drive that can't be opened is skipped, so one bad
// device doesn't hide the others.
HRESULT FindBurners(bool cdWritersToo, std::vector<Burner>* burners, std::string* errorText) {
    try {
        burners->clear();
        ComPtr<IDevices> devices;
        HRESULT hr = CreateDevicesObject(devices.Put());
        if (Failed(hr)) {
            *errorText = "The drives could not be listed";
            return hr;
        }
        std::int32_t count = 0;
        devices->get_Count(&count);
        for (std::int32_t i = 0; i < count; ++i) {
            ComPtr<IDevice> device;
            if (Failed(devices->GetDevice(i, device.Put())))
                continue;
            Burner b;
            b.writesDvd = Yes(device.Get(), &IDevice::get_SupportDVDRAMWrite) ||
                          Yes(device.Get(), &IDevice::get_SupportDVDRWrite) ||
                          Yes(device.Get(), &IDevice::get_SupportDVDPlusRWrite) ||
                          Yes(device.Get(), &IDevice::get_SupportDVDPlusRWWrite);
            b.writesCd = Yes(device.Get(), &IDevice::get_SupportCDRWrite) ||
                         Yes(device.Get(), &IDevice::get_SupportCDRWWrite);
            if (!b.writesDvd && !(cdWritersToo && b.writesCd))
                continue;
            std::string product, revision, vendor;
            device->get_DeviceName(&b.address);
            device->get_ProductID(&product);
            device->get_Revision(&revision);
            device->get_VendorID(&vendor);
            b.text = b.address + " " + product + " " + revision + " " + vendor;
            std::uint32_t read = 0, maxRead = 0, write = 0;
            device->GetSpeeds(&read, &maxRead, &write, &b.maximumWriteSpeed);
            std::int32_t profile = 0;
            device->GetInsertedDiscType(&profile);
            ComPtr<IDiscInfo> info;
            // `medium` is filled in only if the disc information can be read.
            if (Succeeded(device->GetDiscInfo(info.Put()))) {
                VARIANT_BOOL blank = VARIANT_FALSE;
                info->get_IsBlank(&blank);
                // A known profile gives "DVD+R blank". An unknown one gives " blank", whose
                // leading space is then removed. The string always holds one of the two words, so
                // front() is valid.
                b.medium =
                    std::string(ProfileName(profile)) + (blank != VARIANT_FALSE ? " blank" : " written");
                if (b.medium.front() == ' ')
                    b.medium.erase(0, 1);
            }
            burners->push_back(std::move(b));
        }
        return S_OK;
    } catch (const std::exception& e) {
        *errorText = e.what();
        return E_FAIL;
    }
}

// Halves the top speed, in units of 176, until it falls below 2. For 8448 the list is 48, 24, 12,
// 6, 3, 1; below 176 it is the single entry 0.
std::vector<std::uint32_t> SpeedSteps(std::uint32_t maximumWriteSpeed) {
    std::vector<std::uint32_t> steps{maximumWriteSpeed / 176};
    while (steps.back() >= 2)
        steps.push_back(steps.back() / 2);
    return steps;
}

// Takes an index into the list from SpeedSteps and halves the undivided speed, so rounding in the
// list isn't carried over: for 8448, step 5 is shown as 1 but gives 264. Shifting a 32-bit value
// by 32 or more is undefined in C++, hence the limit.
std::uint32_t SpeedOfStep(std::uint32_t maximumWriteSpeed, std::size_t step) {
    return step >= 32 ? 0 : maximumWriteSpeed >> step;
}

HRESULT BurnDvdVideoFolderToDisc(const fs::path& dvdFolder, const std::string& volumeId,
                                 const std::string& driveAddress, const BurnSettings& settings,
                                 const BurnDialogue& dialogue, std::string* errorText) {
    try {
        // The image is built before the drive is touched, so a bad folder fails without a question
        // to the person. `image` must stay in scope until the write is over.
        ComPtr<IDVDVideoImage> image;
        std::shared_ptr<const ImageSource> source;
        HRESULT hr = BuildImageSource(dvdFolder, volumeId, &image, &source, errorText);
        if (Failed(hr))
            return hr;
        std::atomic<bool> cancel{false};
        int last = -1;
        const auto step = [&](BurnStep s) {
            if (dialogue.step)
                dialogue.step(s);
        };
        std::unique_ptr<BurnDrive> drive;
        if (Failed(hr = ReadyDisc(driveAddress, source->SizeInBytes(), dialogue, &drive, errorText)))
            return hr;
        LibraryError error;
        BurnOptions options;
        options.testWrite = settings.testWrite;
        options.nextSessionAllowed = settings.nextSessionAllowed;
        options.padding = settings.padding;
        step(BurnStep::CheckingUnderrun);
        // Protection is switched on only where the drive offers it and has it off. A drive without
        // it is no error: the write goes ahead with the option off. A failed query does stop the
        // job, through `ok`.
        bool on = false, can = false;
        bool ok = drive->GetUnderrunProtection(&on, &can, &error);
        if (ok && can && !on)
            ok = drive->SetUnderrunProtection(true, &error);
        options.underrunProtection = can;
        if (ok && settings.writeSpeed > 0)
            ok = drive->SetSpeeds(0, settings.writeSpeed, &error);
        // libburn calibrates the laser itself when the write begins.
        step(BurnStep::Calibrating);
        if (ok) {
            step(BurnStep::Writing);
            // Runs during WriteTrack and can't stop it directly; it sets `cancel`, which
            // WriteTrack was given. Unchanged percentages are not reported again.
            const BurnProgress forward = [&](std::uint64_t total, std::uint64_t done) {
                const int percent = total > 0 ? int(done * 100 / total) : 0;
                if (percent != last && dialogue.progress && !dialogue.progress(percent))
                    cancel = true;
                last = percent;
            };
            ok = drive->WriteTrack(*source, options, forward, &cancel, &error);
        }
        if (!ok) {
            *errorText = error.text;
            return FromLibrary(error);
        }
        // The session is closed by the write itself, as no further session was asked for.
        step(BurnStep::ClosingSession);
        step(BurnStep::Ejecting);
        // The disc is already written, so a failed eject doesn't change the result.
        drive->Eject(&error);
        step(BurnStep::Finished);
        return S_OK;
    } catch (const std::exception& e) {
        *errorText = e.what();
        return E_FAIL;
    }
}

HRESULT SaveDvdVideoIso(const fs::path& dvdFolder, const std::string& volumeId, const fs::path& isoFile,
                        const TaskProgress& progress, std::string* errorText) {
    try {
        ComPtr<IDVDVideoImage> image;
        HRESULT hr = BuildImage(dvdFolder, volumeId, &image, errorText);
        if (Failed(hr))
            return hr;
        std::uint64_t size = 0;
        image->get_ImageSizeInBytes(&size);
        // A bare file name has no parent path, and statvfs fails on an empty one, so the current
        // folder stands in.
        const fs::path folder = isoFile.has_parent_path() ? isoFile.parent_path() : fs::path(".");
        // f_bavail counts the blocks open to ordinary users, and widening it before the
        // multiplication avoids a 32-bit overflow. If statvfs fails, the check is skipped and the
        // save is tried anyway. In the message the need is rounded up and the free space down:
        // 4700000000 bytes are shown as 4483 MB.
        struct statvfs fsInfo {};
        if (::statvfs(folder.c_str(), &fsInfo) == 0 &&
            std::uint64_t(fsInfo.f_bavail) * fsInfo.f_frsize < size) {
            *errorText = "There is not enough space for the ISO file in '" + folder.string() +
                         "': it needs " + std::to_string(size / 1048576 + 1) + " MB, " +
                         std::to_string(std::uint64_t(fsInfo.f_bavail) * fsInfo.f_frsize / 1048576) +
                         " MB are free.";
            return DW_E_NO_SPACE;
        }
        auto callback = MakeObject<TaskCallBack>(progress, image.Get());
        if (!callback)
            return E_OUTOFMEMORY;
        // The image keeps the text of the failure, so it has to be fetched before `image` goes out
        // of scope.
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
    // Only progress is set, so there are no questions: a written disc is not erased, and the first
    // disc problem ejects the disc and ends the job.
    BurnDialogue nobodyAsked;
    nobodyAsked.progress = progress;
    return BurnDvdVideoFolderToDisc(dvdFolder, volumeId, driveAddress, settings, nobodyAsked, errorText);
}

HRESULT BurnImageFile(const fs::path& imageFile, const std::string& driveAddress,
                      const BurnSettings& settings, const TaskProgress& progress, std::string* errorText) {
    try {
        LibraryError error;
        // A null source means the file could not be used, and the system error then becomes the
        // result. Otherwise `source` has to live until Burn returns, as Burn only borrows it.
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
