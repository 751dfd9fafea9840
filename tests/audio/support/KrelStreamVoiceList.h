// What the stream voice's tests and fuzz target read of a system's list of
// stream voices (the list its stream service walks). One thread, with no
// stream thread running.
#ifndef KREL_STREAM_VOICE_LIST_H
#define KREL_STREAM_VOICE_LIST_H

#include "audio/src/krel_channel_stream.h"
#include "audio/src/krel_systemi.h"

namespace Krel {

// The stream voices in the system's service list.
inline int linkedStreamVoices(SystemI *system) {
  int count = 0;
  LinkedListNode *head = system->streamVoiceList();
  for (const LinkedListNode *n = head->next; n != head; n = n->next) ++count;
  return count;
}

// Every node of the system's service list is the stream link of the voice
// it names, and the system's own invariants hold.
inline bool streamVoiceListSound(SystemI *system) {
  LinkedListNode *head = system->streamVoiceList();
  for (const LinkedListNode *n = head->next; n != head; n = n->next) {
    if (!n->data || &static_cast<const ChannelStream *>(n->data)->mStreamLink != n) return false;
  }
  return system->checkInvariants();
}

}  // namespace Krel

#endif
