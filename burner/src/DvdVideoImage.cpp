// CDVDVideoImage: a DVD-Video folder's files as a UDF 1.02 + ISO 9660 image.
#include "ComBase.h"
#include "DvdFileOrder.h"
#include "ImageSave.h"
#include "UdfVolume.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <sys/stat.h>

namespace discwright {
namespace {

// Files are added, Build turns them into a volume, and that volume is then saved or reached
// through its handle. Files added later count only from the next Build. `m_lock` guards the list
// and the volume; the handle and the cancel flag are atomic so that they can be used during a long
// save.
class DvdVideoImage final : public ComObject<IDVDVideoImage> {
public:
    // Takes the handle out of the image table, so it can't be looked up after the object is gone.
    ~DvdVideoImage() override { DropBuild(); }

    HRESULT AddFile(const std::string& fileName) override {
        std::lock_guard guard(m_lock);
        try {
            m_files.push_back(fileName);
        } catch (const std::bad_alloc&) {
            Diag("CDVDVideoImage::AddFile(): failed");
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    // No exception leaves this method. A throw partway also drops the build, so the object is
    // either fully built or not built.
    HRESULT Build(const std::string& volumeId, VARIANT_BOOL patchIfo) override {
        std::lock_guard guard(m_lock);
        try {
            return BuildLocked(volumeId, patchIfo != VARIANT_FALSE);
        } catch (const std::bad_alloc&) {
            DropBuild();
            Diag("\nCDVDVideoImage(%p)::Build() : Exception!\n", static_cast<void*>(this));
            return E_OUTOFMEMORY;
        } catch (...) {
            DropBuild();
            Diag("\nCDVDVideoImage(%p)::Build() : Exception!\n", static_cast<void*>(this));
            return E_FAIL;
        }
    }

    // Holds `m_lock` for the whole save. The callback must therefore not call AddFile, Build or
    // get_ImageSizeInBytes on this object, since the mutex is not recursive; Cancel() and
    // get_ErrorMessage() are fine.
    HRESULT SaveImageToFile(const std::string& imageFileName, IStarBurnCallBack* userCallBack) override {
        std::lock_guard guard(m_lock);
        // Clears a cancel left from an earlier save, so Cancel() counts only once a save has
        // started.
        m_cancel = false;
        if (!m_volume) {
            Diag("\nCDVDVideoImage::SaveImageToFile() : Image is not built.\n");
            SetErrorText("Image was not built.");
            SetErrorInfo(CLSID_CDVDVideoImage, "Image is not built");
            return DW_E_NOT_BUILT;
        }
        std::string text;
        const HRESULT hr = discwright::SaveImageToFile(*m_volume, imageFileName, userCallBack, m_cancel,
                                                       "CDVDVideoImage", CLSID_CDVDVideoImage, &text);
        if (Failed(hr) && !text.empty())
            SetErrorText(text);
        return hr;
    }

    HRESULT get_ErrorMessage(std::string* value) override {
        DW_CHECK_OUT(value, "CDVDVideoImage::get_ErrorMessage");
        // The text has its own lock, so it can be read while a build or save holds `m_lock`.
        std::lock_guard guard(m_textLock);
        *value = m_errorText;
        return S_OK;
    }

    HRESULT get_FileSystemHandle(std::uint64_t* value) override {
        DW_CHECK_OUT(value, "CDVDVideoImage::get_FileSystemHandle");
        // Handle 0 means "not built". Other values are sign-extended to 64 bits, so callers have
        // to cut them back to 32 before a lookup.
        const std::uint32_t handle = m_handle.load();
        if (handle == 0) {
            Diag("\nCDVDVideoImage::get_FileSystemHandle() : Imageis not built.\n");
            SetErrorInfo(CLSID_CDVDVideoImage, "Image is not built");
            return DW_E_NOT_BUILT;
        }
        *value = std::uint64_t(std::int64_t(std::int32_t(handle)));
        return S_OK;
    }

    HRESULT get_ImageSizeInBytes(std::uint64_t* value) override {
        std::lock_guard guard(m_lock);
        // Before a build the size is 0 and the call still succeeds, unlike the handle query.
        if (!value)
            return E_INVALIDARG;
        *value = m_volume ? m_volume->SizeInBytes() : 0;
        return S_OK;
    }

    HRESULT Cancel() override {
        m_cancel = true;
        return S_OK;
    }

private:
    void SetErrorText(const std::string& text) {
        std::lock_guard guard(m_textLock);
        m_errorText = text;
    }

    // exchange(0) hands the handle to one caller only, so it is unregistered once. A second call
    // finds 0 and does no harm.
    void DropBuild() {
        if (const std::uint32_t handle = m_handle.exchange(0))
            UnregisterImage(handle);
        m_volume.reset();
    }

    // The caller must hold `m_lock`. The old build goes first, so a failure below leaves no image,
    // but the file list stays and Build can be tried again.
    HRESULT BuildLocked(const std::string& volumeId, bool patchIfo) {
        DropBuild();
        std::vector<DvdFileInfo> infos;
        infos.reserve(m_files.size());
        for (const auto& path : m_files)
            infos.push_back(MakeDvdFileInfo(path));
        const auto order = DvdLayoutOrder(infos);

        std::vector<VolumeFile> files;
        // `k` is the place on the disc and `order[k]` the place in the added list. The first file
        // that is missing, a directory or not a regular file ends the build with a matching errno
        // value.
        for (std::size_t k = 0; k < order.size(); ++k) {
            const DvdFileInfo& info = infos[order[k]];
            struct stat st {};
            int status = 0;
            if (::stat(info.path.c_str(), &st) != 0)
                status = errno;
            else if (S_ISDIR(st.st_mode))
                status = EISDIR;
            else if (!S_ISREG(st.st_mode))
                status = EINVAL;
            if (status != 0) {
                Diag("\nCDVDVideoImage:Build(): EXITing with failure, StarBurn_UDF_FormatTreeItemAsFile( %p, "
                     "%ld, "
                     "'%s', '%s', %p ) failed, status %ld ( 0x%X )\n",
                     static_cast<const void*>(&info), long(k + 4), info.name.c_str(), info.path.c_str(),
                     static_cast<void*>(this), long(status), unsigned(status));
                SetErrorText("StarBurn_UDF_FormatTreeItemAsFile() failed");
                return FromSystemError(status);
            }
            // The size and time are taken now and fix the layout, so the files should not change
            // between Build and the end of a save or burn.
            files.push_back({info.path, info.name, std::uint64_t(st.st_size), st.st_mtime});
        }
        // Our own layout puts every file where the IFO files written by the authoring step
        // expect it (contiguous, in this order), so there is nothing to patch.
        (void)patchIfo;

        LibraryError error;
        auto volume = DvdVolume::Create(volumeId, files, std::time(nullptr), &error);
        if (!volume) {
            Diag("\nCDVDVideoImage:Build(): StarBurn_UDF_Create() failed, exception %ld, status %ld, text "
                 "'%s'\n",
                 error.exception, error.systemError, error.text.c_str());
            SetErrorText(error.text);
            return ResultOf(error, nullptr);
        }
        // The member is set before the handle is published, so a non-zero handle implies a volume.
        m_volume = std::move(volume);
        m_handle = RegisterImage(m_volume);
        return S_OK;
    }

    std::mutex m_lock;
    // Kept across builds; nothing here empties it.
    std::vector<std::string> m_files;
    std::shared_ptr<DvdVolume> m_volume; // set while built
    std::atomic<std::uint32_t> m_handle{0};
    std::atomic<bool> m_cancel{false};
    std::mutex m_textLock;
    std::string m_errorText;
};

} // namespace

HRESULT CreateDvdVideoImageObject(IDVDVideoImage** out) {
    return CreateObject<DvdVideoImage>(out);
}

} // namespace discwright
