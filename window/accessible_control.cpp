#include "window/accessible_control.h"

#include "common/scoped_win.h"
#include "common/system_function.h"

#include <oleacc.h>

#include <memory>
#include <string>

namespace accessible_control {
namespace {

// oleacc and the two OLE functions this file needs, found at run time: linking them would
// load OLE with the program.
class Oleacc {
  public:
    static const Oleacc* Get() {
        static const Oleacc loaded;
        return loaded.createStdObject_ ? &loaded : nullptr;
    }
    Oleacc(const Oleacc&) = delete;
    Oleacc& operator=(const Oleacc&) = delete;

    decltype(&CreateStdAccessibleObject) createStdObject() const { return createStdObject_; }
    decltype(&LresultFromObject) lresultFromObject() const { return lresultFromObject_; }
    BSTR AllocString(const std::wstring& text) const {
        return allocString_(text.c_str(), static_cast<UINT>(text.size()));
    }

  private:
    Oleacc() {
        // Kept loaded for the life of the process: clients may hold our objects until it ends.
        HMODULE oleacc = system_function::SystemDll(L"oleacc.dll");
        HMODULE ole32 = GetModuleHandleW(L"ole32.dll");
        HMODULE oleaut32 = GetModuleHandleW(L"oleaut32.dll");
        using CoInitializeExFn = HRESULT(WINAPI*)(void*, DWORD);
        using AllocStringFn = BSTR(WINAPI*)(const OLECHAR*, UINT);
        const auto coInitializeEx = system_function::FunctionOf<CoInitializeExFn>(ole32, "CoInitializeEx");
        allocString_ = system_function::FunctionOf<AllocStringFn>(oleaut32, "SysAllocStringLen");
        lresultFromObject_ =
            system_function::FunctionOf<decltype(&LresultFromObject)>(oleacc, "LresultFromObject");
        const auto createStd = system_function::FunctionOf<decltype(&CreateStdAccessibleObject)>(
            oleacc, "CreateStdAccessibleObject");
        if (!coInitializeEx || !allocString_ || !lresultFromObject_ || !createStd)
            return;
        // The object is handed out through COM marshalling, which needs COM on this, the
        // window's, thread. It stays for the rest of the process, as the objects may.
        coInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        createStdObject_ = createStd;
    }

    decltype(&CreateStdAccessibleObject) createStdObject_ = nullptr;
    decltype(&LresultFromObject) lresultFromObject_ = nullptr;
    BSTR(WINAPI* allocString_)(const OLECHAR*, UINT) = nullptr;
};

bool IsSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The system's accessible object for the control with the role, and the name, replaced;
// everything else (state, location, navigation, actions) is the system's.
class DescribedControl final : public IAccessible {
  public:
    DescribedControl(const Oleacc& oleacc, IAccessible* standard, LONG role, const wchar_t* name)
        : oleacc_(oleacc), standard_(standard), role_(role), name_(name) {}

    // IUnknown: other interfaces (IEnumVARIANT, IOleWindow) are the system object's.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        return standard_->QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return left;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        return standard_->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
        return standard_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override {
        return standard_->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
        return standard_->Invoke(id, iid, locale, flags, params, result, exception, argError);
    }

    // IAccessible: the name and the role of the control itself are ours.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (!name_ || !IsSelf(child))
            return standard_->get_accName(child, name);
        if (!name)
            return E_POINTER;
        *name = oleacc_.AllocString(name_);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (!IsSelf(child))
            return standard_->get_accRole(child, role);
        if (!role)
            return E_POINTER;
        role->vt = VT_I4;
        role->lVal = role_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return standard_->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
        return standard_->get_accChildCount(count);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
        return standard_->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return standard_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return standard_->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return standard_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return standard_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
        return standard_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return standard_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return standard_->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return standard_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return standard_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
        return standard_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                          VARIANT child) override {
        return standard_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
        return standard_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG left, LONG top, VARIANT* child) override {
        return standard_->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return standard_->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        return standard_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return standard_->put_accValue(child, value);
    }

  private:
    ~DescribedControl() = default;

    const Oleacc& oleacc_;
    ScopedCom<IAccessible> standard_; // owns the reference it was given
    const LONG role_;
    const wchar_t* const name_;
    LONG references_ = 1;
};

// What a described control answers, and its own window procedure, to which it passes on every
// message.
struct Description {
    LONG role;
    const wchar_t* name;
    WNDPROC original;
};

LRESULT AnswerGetObject(HWND control, WPARAM flags, const Description& description) {
    const Oleacc* oleacc = Oleacc::Get();
    if (!oleacc)
        return 0;
    IAccessible* standard = nullptr;
    if (FAILED(oleacc->createStdObject()(control, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&standard))))
        return 0;
    auto* described = new DescribedControl(*oleacc, standard, description.role, description.name);
    const LRESULT result = oleacc->lresultFromObject()(__uuidof(IAccessible), flags, described);
    described->Release(); // the client holds its own reference now
    return result > 0 ? result : 0;
}

LRESULT CALLBACK DescribedProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    // Set before this procedure was, and freed only at the control's last message.
    const auto* description = reinterpret_cast<const Description*>(GetWindowLongPtrW(control, GWLP_USERDATA));
    const WNDPROC original = description->original;
    // The object id arrives as a 32-bit value in lParam.
    if (message == WM_GETOBJECT && static_cast<LONG>(static_cast<DWORD>(lParam)) == OBJID_CLIENT) {
        if (const LRESULT answer = AnswerGetObject(control, wParam, *description))
            return answer;
    } else if (message == WM_NCDESTROY) {
        delete description; // the control's since Describe, and this is its last message
    }
    return CallWindowProcW(original, control, message, wParam, lParam);
}

} // namespace

// The analyser cannot follow a pointer kept as a window's user data, and takes the description
// handed to the control for a leak.
// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
void Describe(HWND control, LONG role, const wchar_t* name) {
    // The control's own window procedure is replaced, not chained with SetWindowSubclass:
    // comctl32 keeps a subclass chain in a window property and reads it for every message the
    // control gets. On Windows a property is read in the process; under Wine each read is a
    // round trip to the wineserver, hundreds of them before the window is first painted. The
    // description is the control's user data, which Wine also reads in the process.
    const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC));
    if (!original)
        return;
    auto description = std::make_unique<Description>(Description{role, name, original});
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(description.get()));
    if (!SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DescribedProc))) {
        SetWindowLongPtrW(control, GWLP_USERDATA, 0);
        return;
    }
    static_cast<void>(description.release()); // the control's now: freed at its WM_NCDESTROY
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

} // namespace accessible_control
