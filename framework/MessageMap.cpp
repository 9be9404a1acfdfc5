/*
 * Looks up and runs the handlers in a class's message map. A search walks the object's own table
 * from top to bottom and then the tables of its bases, and the first fitting entry wins, so a
 * derived class takes precedence over its base. OnCmdMsg finds and runs commands itself, while the
 * two Find methods return an entry that Invoke can run. CCmdUI carries a menu item's state to and
 * from the update handlers.
 */
#include "framework/MessageMap.h"

namespace fw {

using detail::EntryKind;

// Without a menu the answer is only recorded, for the caller to read from m_enabled.
void CCmdUI::Enable(bool on) {
  m_enableChanged = true;
  m_enabled = on;
  if (m_hMenu) ::EnableMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
}

void CCmdUI::SetCheck(int check) {
  if (m_hMenu) ::CheckMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
}

void CCmdUI::SetText(const wchar_t* text) {
  if (!m_hMenu || !text) return;
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING;
  info.dwTypeData = const_cast<wchar_t*>(text);
  ::SetMenuItemInfoW(m_hMenu, m_nIndex, TRUE, &info);
}

CCmdTarget::~CCmdTarget() = default;

const MessageMap* CCmdTarget::GetMessageMap() const {
  static const MessageMap map;  // the root of every chain: empty
  return &map;
}

// The invoker casts this to the map's class unchecked, so the entry must come from this object's
// own chain.
LRESULT CCmdTarget::Invoke(const MessageMapEntry& entry, const detail::DispatchArgs& args) {
  return entry.invoke(this, entry.handler.data(), args);
}

const MessageMapEntry* CCmdTarget::FindMessageEntry(UINT message) const {
  for (const MessageMap* map = GetMessageMap(); map; map = map->base) {
    for (const MessageMapEntry& e : map->entries) {
      if (e.kind == EntryKind::Message && e.message == message) return &e;
      // A registered message that failed to register stays 0 and matches nothing.
      if (e.kind == EntryKind::Registered && e.registered && *e.registered != 0 && *e.registered == message) return &e;
    }
  }
  return nullptr;
}

const MessageMapEntry* CCmdTarget::FindNotifyEntry(int code, UINT id) const {
  for (const MessageMap* map = GetMessageMap(); map; map = map->base)
    for (const MessageMapEntry& e : map->entries)
      if (e.kind == EntryKind::Notify && e.code == code && e.MatchesId(id)) return &e;
  return nullptr;
}

bool CCmdTarget::OnCmdMsg(UINT id, int code, CCmdUI* pUpdate) {
  for (const MessageMap* map = GetMessageMap(); map; map = map->base) {
    for (const MessageMapEntry& e : map->entries) {
      if (!e.MatchesId(id)) continue;
      switch (e.kind) {
        case EntryKind::UpdateCommand:
          if (code == CN_UPDATE_COMMAND_UI && pUpdate) {
            detail::DispatchArgs args;
            args.id = id;
            args.cmdUI = pUpdate;
            Invoke(e, args);
            return true;
          }
          // The search goes on: a command and its update handler share an id but sit in separate
          // entries.
          break;
        case EntryKind::Command:
        case EntryKind::CommandRange:
          if (code == CN_QUERY_HANDLER) return true;
          if (code == CN_COMMAND) {
            detail::DispatchArgs args;
            args.id = id;
            Invoke(e, args);
            return true;
          }
          break;
        case EntryKind::Control:
        case EntryKind::ControlRange:
          // BN_CLICKED is 0, so a clicked button and a menu item share the command code.
          if (code == CN_QUERY_HANDLER && e.code == CN_COMMAND) return true;
          // The last two tests keep an entry whose notification code happens to be -1 or -2 from
          // running on an update or a query.
          if (code == e.code && code != CN_UPDATE_COMMAND_UI && code != CN_QUERY_HANDLER) {
            detail::DispatchArgs args;
            args.id = id;
            Invoke(e, args);
            return true;
          }
          break;
        default:
          break;
      }
    }
  }
  return false;
}

}  // namespace fw
