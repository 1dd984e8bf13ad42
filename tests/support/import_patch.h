#pragma once

#include <windows.h>

#include <cstring>
#include <utility>

// Points this program's import table entry for one function at another for the life of the
// object, so that a test sees every call the program's own code makes to it (calls made inside
// system DLLs go their own way). Statically linked code calls through this table too.
class ImportPatch {
  public:
    ImportPatch(const char* name, void* replacement) : slot_(ImportSlot(name)) {
        if (slot_)
            original_ = Exchange(replacement);
    }
    ~ImportPatch() {
        if (slot_)
            Exchange(original_);
    }
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    // False when this program does not import the function by name.
    bool patched() const { return slot_ != nullptr; }
    // The function the entry pointed at before.
    template <typename Fn> Fn original() const { return reinterpret_cast<Fn>(original_); }

    // The import table entry through which this program calls the named function.
    static void** ImportSlot(const char* name) {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
            base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (const auto* module =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             imports.VirtualAddress && module->Name; ++module) {
            if (!module->OriginalFirstThunk)
                continue;
            const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0)
                    return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
        return nullptr;
    }

  private:
    void* Exchange(void* function) {
        DWORD protection = 0;
        VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &protection);
        void* previous = std::exchange(*slot_, function);
        VirtualProtect(slot_, sizeof(void*), protection, &protection);
        return previous;
    }

    void** slot_ = nullptr;
    void* original_ = nullptr;
};
