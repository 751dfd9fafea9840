// The emulated output: the system's owner of virtual voices, beside the
// device output. It has no device and no description of its own (the
// object's copy stays zero); its update has nothing to do. Its voices are
// emulated voices in one array from the engine pool, each handed to its
// channel pool. Called by the system's update on the updating thread.
// Invariant: the voice array exists exactly when the pool does, with the
// pool's count (above 0) of voices.
#ifndef KREL_OUTPUT_EMULATED_H
#define KREL_OUTPUT_EMULATED_H

#include "audio/src/krel_output.h"

namespace Krel {

class ChannelEmulated;

class OutputEmulated : public Output {
 public:
  static const KREL_OUTPUT_DESCRIPTION_EX *describe();
  KREL_RESULT update() { return KREL_OK; }
  // The pool of `count` emulated voices, each initialised for the output's
  // system; 79 without a system, nothing for a count of 0, 37 for a
  // negative count or a second call, 43 without memory, else a voice's
  // init failure (nothing kept).
  KREL_RESULT initChannels(int count);
  // Closes the voices, frees them and the pool, then the output.
  KREL_RESULT release() override;
  bool checkInvariants() const;

  ChannelEmulated *mVoices = nullptr;

 private:
  void releaseChannels();
};

}  // namespace Krel

#endif
