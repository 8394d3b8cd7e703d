// The object model of Discwright: a small IUnknown of its own, results, error information.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

// The library's public functions; everything else stays inside the shared library.
#define DISCWRIGHT_API __attribute__((visibility("default")))

namespace discwright {

using HRESULT = std::int32_t;
using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002);
inline constexpr HRESULT E_POINTER = HRESULT(0x80004003);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005);
inline constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110);
inline constexpr HRESULT DW_E_NOT_BUILT = HRESULT(0x800A0100);
inline constexpr HRESULT DW_E_NO_SPACE = HRESULT(0x800A0101);
inline constexpr HRESULT DW_E_WRONG_VERSION = HRESULT(0x800A0102);

inline constexpr bool Succeeded(HRESULT hr) {
    return hr >= 0;
}
inline constexpr bool Failed(HRESULT hr) {
    return hr < 0;
}
// A system error number as a result.
inline constexpr HRESULT FromSystemError(long error) {
    return HRESULT(0x80070000u | std::uint32_t(error & 0xFFFF));
}
// A library exception number as a result.
inline constexpr HRESULT FromException(long exception) {
    return HRESULT(0x800A0000u | std::uint32_t(512 + exception));
}

struct GUID {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
    friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
DISCWRIGHT_API std::string GuidToString(const GUID& guid); // "{XXXXXXXX-XXXX-...}"

struct IUnknown {
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};
DISCWRIGHT_API extern const IID IID_IUnknown;

// What DllGetClassObject hands out: a maker of one class's objects.
struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    virtual HRESULT LockServer(std::int32_t lock) = 0;

protected:
    ~IClassFactory() = default;
};
DISCWRIGHT_API extern const IID IID_IClassFactory;

// Holds one reference.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference the caller already owns.
    static ComPtr Attach(T* p) {
        ComPtr r;
        r.m_p = p;
        return r;
    }
    explicit ComPtr(T* p) : m_p(p) {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~ComPtr() {
        if (m_p)
            m_p->Release();
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out parameters: releases what is held and hands out the slot.
    T** Put() {
        *this = nullptr;
        return &m_p;
    }
    T* Detach() { return std::exchange(m_p, nullptr); }

private:
    T* m_p = nullptr;
};

// The error information of the calling thread, as the failing member left it.
struct ErrorInfo {
    GUID source{};
    std::string description;
};
// Takes the thread's error information away, as COM's GetErrorInfo does; false when there is none.
DISCWRIGHT_API bool GetErrorInfo(ErrorInfo* info);

// Where the diagnostic lines go. The default keeps them unless DISCWRIGHT_DEBUG is set, in which
// case they go to standard error: the nearest thing to a debugger's output channel.
using DiagnosticSink = void (*)(const char* line, void* context);
DISCWRIGHT_API void SetDiagnosticSink(DiagnosticSink sink, void* context);

} // namespace discwright
