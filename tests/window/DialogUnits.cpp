#include "tests/window/DialogUnits.h"

#include <vector>

namespace {

INT_PTR CALLBACK ReferenceProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

void Put(std::vector<WORD>& words, DWORD value) {
    words.push_back(LOWORD(value));
    words.push_back(HIWORD(value));
}

} // namespace

DialogUnits::DialogUnits() {
    // An extended template with no controls: "MS Shell Dlg" 9 pt, weight 0,
    // with the shell-font style, as the main dialog has.
    std::vector<WORD> t;
    t.push_back(1);
    t.push_back(0xFFFF);
    Put(t, 0); // help id
    Put(t, 0); // extended style
    Put(t, WS_POPUP | DS_SHELLFONT);
    t.push_back(0); // controls
    t.insert(t.end(), {0, 0, 431, 223});
    t.insert(t.end(), {0, 0, 0}); // menu, class, title
    t.push_back(9);
    t.push_back(0);
    t.push_back(MAKEWORD(FALSE, DEFAULT_CHARSET));
    for (const wchar_t* c = L"MS Shell Dlg"; *c; c++)
        t.push_back(*c);
    t.push_back(0);
    reference_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                            reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr,
                                            ReferenceProc, 0);
}

DialogUnits::~DialogUnits() {
    if (reference_)
        DestroyWindow(reference_);
}

RECT DialogUnits::ToPixels(int x, int y, int width, int height) const {
    // The dialog maps a control's origin and its size each on their own, so
    // the right edge is the mapped x plus the mapped width.
    RECT units = {x, y, width, height};
    MapDialogRect(reference_, &units);
    return RECT{units.left, units.top, units.left + units.right, units.top + units.bottom};
}
