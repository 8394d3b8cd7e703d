// What every object of the library shares: reference counts, interface lookup, error reporting.
#pragma once

#include "ImageSource.h"
#include "discwright/Discwright.h"

#include <atomic>
#include <new>
#include <string>

namespace discwright {

template <class I> const IID& IidOf();
template <> inline const IID& IidOf<IStarBurnCallBack>() {
    return IID_IStarBurnCallBack;
}
template <> inline const IID& IidOf<ISimpleCallBack>() {
    return IID_ISimpleCallBack;
}
template <> inline const IID& IidOf<IDiscInfo>() {
    return IID_IDiscInfo;
}
template <> inline const IID& IidOf<IDevice>() {
    return IID_IDevice;
}
template <> inline const IID& IidOf<IDevices>() {
    return IID_IDevices;
}
template <> inline const IID& IidOf<IDVDVideoImage>() {
    return IID_IDVDVideoImage;
}
template <> inline const IID& IidOf<INodeDateTime>() {
    return IID_INodeDateTime;
}
template <> inline const IID& IidOf<INode>() {
    return IID_INode;
}
template <> inline const IID& IidOf<IJolietImage>() {
    return IID_IJolietImage;
}

// Objects alive in the process, for DllCanUnloadNow.
std::atomic<long>& LiveObjects();

template <class... Interfaces> class ComObject : public Interfaces... {
public:
    ComObject() { ++LiveObjects(); }
    virtual ~ComObject() { --LiveObjects(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown)
            *object = static_cast<IUnknown*>(static_cast<typename First<Interfaces...>::Type*>(this));
        else
            ((iid == IidOf<Interfaces>() ? (*object = static_cast<Interfaces*>(this), 0) : 0), ...);
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++m_references; }
    std::uint32_t Release() override {
        const std::uint32_t left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    template <class F, class...> struct First { using Type = F; };
    std::atomic<std::uint32_t> m_references{1};
};

// Makes an object with one reference, or nothing when memory runs out.
template <class T, class... Args> ComPtr<T> MakeObject(Args&&... args) {
    return ComPtr<T>::Attach(new (std::nothrow) T(std::forward<Args>(args)...));
}

// Makes a T with nothing to initialise and hands it out as I.
template <class T, class I> HRESULT CreateObject(I** out) {
    auto object = MakeObject<T>();
    if (!object)
        return E_OUTOFMEMORY;
    *out = object.Detach();
    return S_OK;
}

// Hands out `object` through `out` as the interface I, with an added reference.
template <class I, class T> HRESULT HandOut(const ComPtr<T>& object, I** out) {
    *out = static_cast<I*>(object.Get());
    (*out)->AddRef();
    return S_OK;
}

// One formatted diagnostic line of at most 4096 bytes.
void Diag(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetErrorInfo(const CLSID& source, const std::string& description);

// Writes "\n<member>(): Invalid pointer\n" and gives E_POINTER when `p` is null.
template <class P> bool BadPointer(P* p, const char* member) {
    if (p)
        return false;
    Diag("\n%s(): Invalid pointer\n", member);
    return true;
}
#define DW_CHECK_OUT(p, member)                                                                              \
    do {                                                                                                     \
        if (BadPointer(p, member))                                                                           \
            return E_POINTER;                                                                                \
    } while (0)

// A getter's whole work: check the out pointer, copy the value.
template <class T, class V> HRESULT Give(T* out, const V& value, const char* member) {
    DW_CHECK_OUT(out, member);
    *out = value;
    return S_OK;
}

inline VARIANT_BOOL ToVariantBool(bool b) {
    return b ? VARIANT_TRUE : VARIANT_FALSE;
}

// The result of a library failure: 0x80070000 | system error for exception 5, else the
// exception's own code, with error information from the exception table for the latter.
HRESULT ResultOf(const LibraryError& error, const CLSID* errorSource);

HRESULT CreateDevicesObject(IDevices** out);
HRESULT CreateDeviceObject(IDevice** out);
HRESULT CreateDiscInfoObject(IDiscInfo** out);
HRESULT CreateSimpleCallBackObject(ISimpleCallBack** out);
HRESULT CreateDvdVideoImageObject(IDVDVideoImage** out);
HRESULT CreateJolietImageObject(IJolietImage** out);
HRESULT CreateNodeObject(INode** out);
HRESULT CreateNodeDateTimeObject(INodeDateTime** out);

} // namespace discwright
