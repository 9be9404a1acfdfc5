// Command targets and their message maps: a typed table per class, built with small templates,
// chained to the base class's table.
//
//   const fw::MessageMap* CMyWnd::GetMessageMap() const {
//     static const fw::MessageMap map = fw::MapOf<CMyWnd>(fw::CWnd::GetMessageMap())
//         .Message(WM_TIMER, &CMyWnd::OnTimer)
//         .Command(ID_CONFIGURE, &CMyWnd::OnConfigure)
//         .Build();
//     return &map;
//   }
#pragma once

#include <windows.h>

#include <array>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

namespace fw {

class CCmdTarget;

// Codes OnCmdMsg understands beside the WM_COMMAND notification codes.
constexpr int CN_COMMAND = 0;             // a menu item, an accelerator, a posted command
constexpr int CN_UPDATE_COMMAND_UI = -1;  // run the command-update handler with the CCmdUI
constexpr int CN_QUERY_HANDLER = -2;      // only ask whether a command handler exists

// The state of one menu item while its pop-up opens, handed to command-update handlers.
struct CCmdUI {
  UINT m_nID = 0;
  HMENU m_hMenu = nullptr;  // null when the framework only asks (a command about to run)
  UINT m_nIndex = 0;        // position of the item in m_hMenu
  bool m_enableChanged = false;
  bool m_enabled = true;  // what the last Enable said

  void Enable(bool on = true);
  void SetCheck(int check = 1);
  void SetText(const wchar_t* text);
};

namespace detail {

enum class EntryKind : unsigned char {
  Message,        // a window message
  Registered,     // a registered window message, read at dispatch time from a variable
  Command,        // WM_COMMAND from a menu, accelerator or post
  CommandRange,   // the same for a range of ids; the handler gets the id
  UpdateCommand,  // command-update for a menu item
  Control,        // WM_COMMAND notification code from one control
  ControlRange,   // the same for a range of control ids; the handler gets the id
  Notify,         // WM_NOTIFY code from one control id
};

struct DispatchArgs {
  UINT id = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  CCmdUI* cmdUI = nullptr;
  NMHDR* header = nullptr;
  LRESULT* result = nullptr;
};

using Invoker = LRESULT (*)(CCmdTarget* target, const void* handler, const DispatchArgs& args);

// Room for any pointer to member function (the largest ABI needs three pointers).
constexpr size_t kHandlerStorage = 3 * sizeof(void*);

template <class H>
struct MemberOf;
template <class R, class C, class... A>
struct MemberOf<R (C::*)(A...)> {
  using type = C;
};
template <class R, class C, class... A>
struct MemberOf<R (C::*)(A...) const> {
  using type = C;
};
template <class R, class C, class... A>
struct MemberOf<R (C::*)(A...) noexcept> {
  using type = C;
};
template <class R, class C, class... A>
struct MemberOf<R (C::*)(A...) const noexcept> {
  using type = C;
};

template <class H>
H LoadHandler(const void* storage) {
  H handler;
  std::memcpy(&handler, storage, sizeof(H));
  return handler;
}

template <class R>
LRESULT AsResult(R&& value) {
  if constexpr (std::is_pointer_v<std::decay_t<R>>)
    return reinterpret_cast<LRESULT>(value);
  else
    return static_cast<LRESULT>(value);
}

// Each invoker is a two-line template: one debugger step from the dispatch loop into the handler.
template <class T, class H>
LRESULT InvokeMessage(CCmdTarget* target, const void* storage, const DispatchArgs& args) {
  T* self = static_cast<T*>(target);
  const H handler = LoadHandler<H>(storage);
  if constexpr (std::is_invocable_v<H, T*, WPARAM, LPARAM>) {
    using R = std::invoke_result_t<H, T*, WPARAM, LPARAM>;
    if constexpr (std::is_void_v<R>) {
      std::invoke(handler, self, args.wParam, args.lParam);
      return 0;
    } else {
      return AsResult(std::invoke(handler, self, args.wParam, args.lParam));
    }
  } else {
    using R = std::invoke_result_t<H, T*>;
    if constexpr (std::is_void_v<R>) {
      std::invoke(handler, self);
      return 0;
    } else {
      return AsResult(std::invoke(handler, self));
    }
  }
}

template <class T, class H>
LRESULT InvokeCommand(CCmdTarget* target, const void* storage, const DispatchArgs&) {
  std::invoke(LoadHandler<H>(storage), static_cast<T*>(target));
  return 0;
}

template <class T, class H>
LRESULT InvokeWithId(CCmdTarget* target, const void* storage, const DispatchArgs& args) {
  std::invoke(LoadHandler<H>(storage), static_cast<T*>(target), args.id);
  return 0;
}

template <class T, class H>
LRESULT InvokeUpdate(CCmdTarget* target, const void* storage, const DispatchArgs& args) {
  std::invoke(LoadHandler<H>(storage), static_cast<T*>(target), args.cmdUI);
  return 0;
}

template <class T, class H>
LRESULT InvokeNotify(CCmdTarget* target, const void* storage, const DispatchArgs& args) {
  std::invoke(LoadHandler<H>(storage), static_cast<T*>(target), args.header, args.result);
  return 0;
}

}  // namespace detail

struct MessageMapEntry {
  detail::EntryKind kind = detail::EntryKind::Message;
  UINT message = 0;                  // Message
  const UINT* registered = nullptr;  // Registered
  int code = 0;                      // Control, ControlRange, Notify
  UINT firstId = 0;                  // commands, controls, notifications
  UINT lastId = 0;
  detail::Invoker invoke = nullptr;
  alignas(void*) std::array<unsigned char, detail::kHandlerStorage> handler{};

  bool MatchesId(UINT id) const { return id >= firstId && id <= lastId; }
};

// One class's table and the base class's table it falls back to.
struct MessageMap {
  const MessageMap* base = nullptr;
  std::vector<MessageMapEntry> entries;
};

template <class T>
class MapBuilder {
 public:
  explicit MapBuilder(const MessageMap* base) { m_map.base = base; }

  // LRESULT (T::*)(WPARAM, LPARAM), void (T::*)(WPARAM, LPARAM), void (T::*)() or LRESULT (T::*)().
  template <class H>
  MapBuilder& Message(UINT message, H handler) {
    CheckHandler<H>();
    static_assert(std::is_invocable_v<H, T*, WPARAM, LPARAM> || std::is_invocable_v<H, T*>,
                  "a message handler takes (WPARAM, LPARAM) or nothing");
    MessageMapEntry& e = Add(handler, &detail::InvokeMessage<T, H>);
    e.kind = detail::EntryKind::Message;
    e.message = message;
    return *this;
  }

  // The message number is read from the variable at dispatch time (RegisterWindowMessage).
  template <class H>
  MapBuilder& Registered(const UINT* message, H handler) {
    CheckHandler<H>();
    static_assert(std::is_invocable_v<H, T*, WPARAM, LPARAM> || std::is_invocable_v<H, T*>,
                  "a message handler takes (WPARAM, LPARAM) or nothing");
    MessageMapEntry& e = Add(handler, &detail::InvokeMessage<T, H>);
    e.kind = detail::EntryKind::Registered;
    e.registered = message;
    return *this;
  }

  // void (T::*)(): a menu item, an accelerator, a posted WM_COMMAND, or a button's BN_CLICKED.
  template <class H>
  MapBuilder& Command(UINT id, H handler) {
    CheckHandler<H>();
    static_assert(std::is_invocable_v<H, T*>, "a command handler takes nothing");
    MessageMapEntry& e = Add(handler, &detail::InvokeCommand<T, H>);
    e.kind = detail::EntryKind::Command;
    e.firstId = e.lastId = id;
    return *this;
  }

  // void (T::*)(UINT id) for every command from first to last.
  template <class H>
  MapBuilder& CommandRange(UINT first, UINT last, H handler) {
    CheckHandler<H>();
    static_assert(std::is_invocable_v<H, T*, UINT>, "a command range handler takes the id");
    MessageMapEntry& e = Add(handler, &detail::InvokeWithId<T, H>);
    e.kind = detail::EntryKind::CommandRange;
    e.firstId = first;
    e.lastId = last;
    return *this;
  }

  // void (T::*)(fw::CCmdUI*): decides a menu item's state when its pop-up opens.
  template <class H>
  MapBuilder& UpdateCommand(UINT id, H handler) {
    CheckHandler<H>();
    static_assert(std::is_invocable_v<H, T*, CCmdUI*>, "an update handler takes a CCmdUI*");
    MessageMapEntry& e = Add(handler, &detail::InvokeUpdate<T, H>);
    e.kind = detail::EntryKind::UpdateCommand;
    e.firstId = e.lastId = id;
    return *this;
  }

  // void (T::*)(): a WM_COMMAND notification code (BN_CLICKED, CBN_SELCHANGE...) from a control.
  template <class H>
  MapBuilder& Control(int code, UINT id, H handler) {
    CheckHandler<H>();
    static_assert(std::is_invocable_v<H, T*>, "a control handler takes nothing");
    MessageMapEntry& e = Add(handler, &detail::InvokeCommand<T, H>);
    e.kind = detail::EntryKind::Control;
    e.code = code;
    e.firstId = e.lastId = id;
    return *this;
  }

  // void (T::*)(UINT id): the same, the control's id passed to the handler.
  template <class H>
  MapBuilder& ControlId(int code, UINT id, H handler) {
    return ControlRange(code, id, id, handler);
  }

  template <class H>
  MapBuilder& ControlRange(int code, UINT first, UINT last, H handler) {
    CheckHandler<H>();
    static_assert(std::is_invocable_v<H, T*, UINT>, "a control id handler takes the id");
    MessageMapEntry& e = Add(handler, &detail::InvokeWithId<T, H>);
    e.kind = detail::EntryKind::ControlRange;
    e.code = code;
    e.firstId = first;
    e.lastId = last;
    return *this;
  }

  // void (T::*)(NMHDR*, LRESULT*): a WM_NOTIFY code from the control with this id (the id of
  // the sending window, 0 for tooltips and other popups).
  template <class H>
  MapBuilder& Notify(int code, UINT id, H handler) {
    CheckHandler<H>();
    static_assert(std::is_invocable_v<H, T*, NMHDR*, LRESULT*>, "a notify handler takes (NMHDR*, LRESULT*)");
    MessageMapEntry& e = Add(handler, &detail::InvokeNotify<T, H>);
    e.kind = detail::EntryKind::Notify;
    e.code = code;
    e.firstId = e.lastId = id;
    return *this;
  }

  MessageMap Build() const { return m_map; }
  operator MessageMap() const { return m_map; }

 private:
  template <class H>
  static constexpr void CheckHandler() {
    static_assert(std::is_member_function_pointer_v<H>, "handlers are member functions");
    static_assert(std::is_base_of_v<typename detail::MemberOf<H>::type, T>,
                  "the handler must be a member of the class or of one of its bases");
    static_assert(sizeof(H) <= detail::kHandlerStorage);
    static_assert(std::is_base_of_v<CCmdTarget, T>);
  }

  template <class H>
  MessageMapEntry& Add(H handler, detail::Invoker invoke) {
    MessageMapEntry& e = m_map.entries.emplace_back();
    std::memcpy(e.handler.data(), &handler, sizeof(H));
    e.invoke = invoke;
    return e;
  }

  MessageMap m_map;
};

template <class T>
MapBuilder<T> MapOf(const MessageMap* base) {
  return MapBuilder<T>(base);
}

class CCmdTarget {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget();

  // Routes one command through this object's map chain: code CN_COMMAND (or a control's
  // notification code) runs the handler, CN_UPDATE_COMMAND_UI runs the command-update handler
  // with pUpdate, CN_QUERY_HANDLER only answers whether a command handler exists.
  // True when something handled it. Frames and dialogs route on to the application object.
  virtual bool OnCmdMsg(UINT id, int code, CCmdUI* pUpdate);

 protected:
  virtual const MessageMap* GetMessageMap() const;

  // The first Message or Registered entry for the message along the chain, or null.
  const MessageMapEntry* FindMessageEntry(UINT message) const;
  // The first Notify entry for the code and control id along the chain, or null.
  const MessageMapEntry* FindNotifyEntry(int code, UINT id) const;
  LRESULT Invoke(const MessageMapEntry& entry, const detail::DispatchArgs& args);
};

}  // namespace fw
