#pragma once
// Base of everything that handles messages or commands through a message map:
// a static table per class, chained to the base class's table.

#include <windows.h>

#define afx_msg

class CCmdTarget;

// A handler of each signature the maps use; the entry's AfxSig names the one
// that is set.
union AFX_PMSG {
    void (CCmdTarget::*pfnVoid)();
    void (CCmdTarget::*pfnSysCommand)(UINT, LPARAM);
    HCURSOR (CCmdTarget::*pfnQueryIcon)();
    void (CCmdTarget::*pfnEndSession)(BOOL);
};

enum class AfxSig {
    End,        // ends a table
    Void,       // commands, control notifications, WM_PAINT: void ()
    SysCommand, // void (UINT, LPARAM)
    QueryIcon,  // HCURSOR ()
    EndSession, // void (BOOL)
};

struct AFX_MSGMAP_ENTRY {
    UINT message; // window message, or WM_COMMAND for commands and control notifications
    UINT code;    // notification code of a WM_COMMAND entry
    UINT id;      // command or control id of a WM_COMMAND entry
    AfxSig sig;
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

class CCmdTarget {
  public:
    virtual ~CCmdTarget() = default;

    // Runs the handler of command `id` with notification `code`; false when
    // no table in the chain has one.
    virtual BOOL OnCmdMsg(UINT id, UINT code);

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

  protected:
    // The first entry for `message` (and, for WM_COMMAND, `code` and `id`)
    // in this object's chain of tables.
    const AFX_MSGMAP_ENTRY* FindEntry(UINT message, UINT code, UINT id) const;
};

#define DECLARE_MESSAGE_MAP()                                                                      \
  protected:                                                                                       \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass = theClass;                                                                \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                                          \
    {                                                                                              \
        0, 0, 0, AfxSig::End, {}                                                                   \
    }                                                                                              \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries};                     \
    return &map;                                                                                   \
    }

#define AFX_VOID_HANDLER(memberFxn)                                                                \
    {                                                                                              \
        .pfnVoid =                                                                                 \
            static_cast<void (CCmdTarget::*)()>(static_cast<void (ThisClass::*)()>(memberFxn))     \
    }

#define ON_COMMAND(id, memberFxn)                                                                  \
    {WM_COMMAND, 0, static_cast<UINT>(id), AfxSig::Void, AFX_VOID_HANDLER(memberFxn)},

#define ON_CONTROL(code, id, memberFxn)                                                            \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), AfxSig::Void,                     \
     AFX_VOID_HANDLER(memberFxn)},

#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)

#define ON_WM_SYSCOMMAND()                                                                         \
    {WM_SYSCOMMAND,                                                                                \
     0,                                                                                            \
     0,                                                                                            \
     AfxSig::SysCommand,                                                                           \
     {.pfnSysCommand = static_cast<void (CCmdTarget::*)(UINT, LPARAM)>(                            \
          static_cast<void (ThisClass::*)(UINT, LPARAM)>(&ThisClass::OnSysCommand))}},

#define ON_WM_PAINT() {WM_PAINT, 0, 0, AfxSig::Void, AFX_VOID_HANDLER(&ThisClass::OnPaint)},

#define ON_WM_QUERYDRAGICON()                                                                      \
    {WM_QUERYDRAGICON,                                                                             \
     0,                                                                                            \
     0,                                                                                            \
     AfxSig::QueryIcon,                                                                            \
     {.pfnQueryIcon = static_cast<HCURSOR (CCmdTarget::*)()>(                                      \
          static_cast<HCURSOR (ThisClass::*)()>(&ThisClass::OnQueryDragIcon))}},

#define ON_WM_ENDSESSION()                                                                         \
    {WM_ENDSESSION,                                                                                \
     0,                                                                                            \
     0,                                                                                            \
     AfxSig::EndSession,                                                                           \
     {.pfnEndSession = static_cast<void (CCmdTarget::*)(BOOL)>(                                    \
          static_cast<void (ThisClass::*)(BOOL)>(&ThisClass::OnEndSession))}},
