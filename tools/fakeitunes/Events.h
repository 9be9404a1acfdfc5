// What the stand-in does of its own accord: the events it fires to advised sinks, the calls it
// defers while a "dialog" shows, its quitting, and the hidden control window through which a
// test asks for them without holding any COM reference.
#pragma once

#include <ole2.h>
#include <windows.h>

#include <functional>
#include <string>

namespace standin {

// The journal event and control lines go to, and whether events are fired at all (a player
// without a connection point fires none); set for each new application object.
void SetEventJournal(std::wstring journal, bool eventsOn);
bool EventsOn();

// The sinks advised on an application's connection point, each under its cookie.
DWORD AddSink(const void* application, IDispatch* sink);
bool RemoveSink(const void* application, DWORD cookie);
void RemoveSinks(const void* application);

// Fires an event once the incoming call that caused it has returned, as a player fires from its
// own loop. makeArgument fills the event's one argument and runs only when a sink is there to
// get it; shown is how the journal writes it.
using MakeArgument = std::function<void(VARIANT& argument)>;
void Raise(DISPID id, MakeArgument makeArgument = {}, std::wstring shown = {});

// True while a dialog shows: a call that reaches the server anyway answers
// RPC_E_SERVERCALL_RETRYLATER, journalled as "deferred NAME".
bool Deferring();
HRESULT Defer(const std::wstring& name);

// The control window; exitServer ends the server (revoke the class, leave the loop).
bool StartControl(void (*exitServer)());
void StopControl();
// The server's last object went: a quit that waited for it ends clean.
void OnLastObjectGone();

}  // namespace standin
