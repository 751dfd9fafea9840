#include "audio/src/krel_pluginfactory.h"

#include "audio/src/krel_dsp_codec.h"
#include "audio/src/krel_dsp_resampler.h"
#include "audio/src/krel_dsp_wavetable.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_string.h"

#include <cstring>
#include <new>

namespace Krel {

namespace {

int countOf(const LinkedListNode &head) {
  int n = 0;
  for (const LinkedListNode *p = head.next; p != &head; p = p->next) {
    ++n;
  }
  return n;
}

template <typename Registration>
KREL_RESULT handleAt(const LinkedListNode &head, int index, uint32_t *handleOut) {
  if (!handleOut || index < 0) {
    return KREL_ERR_INVALID_PARAM;
  }
  for (const LinkedListNode *p = head.next; p != &head; p = p->next) {
    if (index-- == 0) {
      *handleOut = static_cast<const Registration *>(p->data)->handle;
      return KREL_OK;
    }
  }
  return KREL_ERR_INVALID_PARAM;
}

template <typename Registration>
Registration *find(const LinkedListNode &head, uint32_t handle) {
  for (const LinkedListNode *p = head.next; p != &head; p = p->next) {
    Registration *r = static_cast<Registration *>(p->data);
    if (r->handle == handle) {
      return r;
    }
  }
  return nullptr;
}

template <typename Registration>
void freeAll(LinkedListNode &head) {
  while (!head.isEmpty()) {
    LinkedListNode *p = head.next;
    p->removeNode();
    KREL_Memory_Free(p->data);
  }
}

// A registration of description appended to head's list under the next
// handle.
template <typename Registration, typename Description>
KREL_RESULT appendRegistration(LinkedListNode *head, const Description *description, uint32_t *nextHandle,
                               uint32_t *handleOut) {
  Registration *r = static_cast<Registration *>(KREL_Memory_Calloc(sizeof(Registration)));
  if (!r) {
    return KREL_ERR_MEMORY;
  }
  r->description = *description;
  r->node.initNode();
  r->node.data = r;
  r->handle = (*nextHandle)++;
  r->node.addBefore(head);
  if (handleOut) {
    *handleOut = r->handle;
  }
  return KREL_OK;
}

bool isDecoderKind(int kind) { return kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == 6; }

}  // namespace

PluginFactory *PluginFactory::create() {
  void *storage = KREL_Memory_Calloc(sizeof(PluginFactory));
  if (!storage) {
    return nullptr;
  }
  PluginFactory *factory = new (storage) PluginFactory();
  factory->init();
  return factory;
}

void PluginFactory::init() {
  mPluginPath[0] = 0;
  mDSPHead.initNode();
  std::memset(&mCodecHead, 0, sizeof(mCodecHead));
  mCodecHead.node.initNode();
  mCodecHead.node.data = &mCodecHead;
  mCodecHead.priority = 0xFFFFFFFFu;
  mOutputHead.initNode();
  mSystem = nullptr;
  mNextHandle = 1;
}

KREL_RESULT PluginFactory::setSystem(SystemI *system) {
  mSystem = system;
  return KREL_OK;
}

KREL_RESULT PluginFactory::setPluginPath(const char *path) {
  if (!path || strLength(path) >= kPathBytes) {
    return KREL_ERR_INVALID_PARAM;
  }
  strCopy(mPluginPath, path);
  return KREL_OK;
}

KREL_RESULT PluginFactory::registerCodec(const KREL_CODEC_DESCRIPTION_EX *description, uint32_t *handleOut,
                                         uint32_t priority) {
  if (!description) {
    return KREL_ERR_INVALID_PARAM;
  }
  CodecRegistration *r = static_cast<CodecRegistration *>(KREL_Memory_Calloc(sizeof(CodecRegistration)));
  if (!r) {
    return KREL_ERR_MEMORY;
  }
  r->description = *description;
  r->node.initNode();
  r->node.data = r;
  r->priority = priority;
  r->handle = mNextHandle++;
  LinkedListNode *position = mCodecHead.node.next;
  while (position != &mCodecHead.node && static_cast<CodecRegistration *>(position->data)->priority <= priority) {
    position = position->next;
  }
  r->node.addBefore(position);
  KREL_ASSERT(r->node.prev == &mCodecHead.node || static_cast<CodecRegistration *>(r->node.prev->data)->priority <= priority);
  if (handleOut) {
    *handleOut = r->handle;
  }
  return KREL_OK;
}

KREL_RESULT PluginFactory::registerDSP(const KREL_DSP_DESCRIPTION_EX *description, uint32_t *handleOut) {
  if (!description) {
    return KREL_ERR_INVALID_PARAM;
  }
  return appendRegistration<DSPRegistration>(&mDSPHead, description, &mNextHandle, handleOut);
}

KREL_RESULT PluginFactory::registerOutput(const KREL_OUTPUT_DESCRIPTION_EX *description, uint32_t *handleOut) {
  if (!description) {
    return KREL_ERR_INVALID_PARAM;
  }
  return appendRegistration<OutputRegistration>(&mOutputHead, description, &mNextHandle, handleOut);
}

KREL_RESULT PluginFactory::getNumCodecs(int *countOut) const {
  if (!countOut) return KREL_ERR_INVALID_PARAM;
  *countOut = countOf(mCodecHead.node);
  return KREL_OK;
}
KREL_RESULT PluginFactory::getNumDSPs(int *countOut) const {
  if (!countOut) return KREL_ERR_INVALID_PARAM;
  *countOut = countOf(mDSPHead);
  return KREL_OK;
}
KREL_RESULT PluginFactory::getNumOutputs(int *countOut) const {
  if (!countOut) return KREL_ERR_INVALID_PARAM;
  *countOut = countOf(mOutputHead);
  return KREL_OK;
}

KREL_RESULT PluginFactory::getCodecHandle(int index, uint32_t *handleOut) const {
  return handleAt<CodecRegistration>(mCodecHead.node, index, handleOut);
}
KREL_RESULT PluginFactory::getDSPHandle(int index, uint32_t *handleOut) const {
  return handleAt<DSPRegistration>(mDSPHead, index, handleOut);
}
KREL_RESULT PluginFactory::getOutputHandle(int index, uint32_t *handleOut) const {
  return handleAt<OutputRegistration>(mOutputHead, index, handleOut);
}

KREL_RESULT PluginFactory::getCodec(uint32_t handle, CodecRegistration **registrationOut) const {
  if (!registrationOut) return KREL_ERR_INVALID_PARAM;
  CodecRegistration *r = find<CodecRegistration>(mCodecHead.node, handle);
  if (!r) return KREL_ERR_PLUGIN_MISSING;
  *registrationOut = r;
  return KREL_OK;
}
KREL_RESULT PluginFactory::getDSP(uint32_t handle, DSPRegistration **registrationOut) const {
  if (!registrationOut) return KREL_ERR_INVALID_PARAM;
  DSPRegistration *r = find<DSPRegistration>(mDSPHead, handle);
  if (!r) return KREL_ERR_PLUGIN_MISSING;
  *registrationOut = r;
  return KREL_OK;
}
KREL_RESULT PluginFactory::getOutput(uint32_t handle, OutputRegistration **registrationOut) const {
  if (!registrationOut) return KREL_ERR_INVALID_PARAM;
  OutputRegistration *r = find<OutputRegistration>(mOutputHead, handle);
  if (!r) return KREL_ERR_PLUGIN_MISSING;
  *registrationOut = r;
  return KREL_OK;
}

KREL_RESULT PluginFactory::unloadPlugin(uint32_t handle) {
  LinkedListNode *node = nullptr;
  if (OutputRegistration *r = find<OutputRegistration>(mOutputHead, handle)) {
    node = &r->node;
  } else if (CodecRegistration *c = find<CodecRegistration>(mCodecHead.node, handle)) {
    node = &c->node;
  } else if (DSPRegistration *d = find<DSPRegistration>(mDSPHead, handle)) {
    node = &d->node;
  }
  if (!node) {
    return KREL_ERR_PLUGIN_MISSING;
  }
  node->removeNode();
  KREL_Memory_Free(node->data);
  return KREL_OK;
}

uint32_t PluginFactory::unitSize(int unitKind) {
  switch (unitKind) {
    case 0:
    case 7: return 296;
    case 1:
    case 2:
    case 4:
    case 5:
    case 6: return 1240;
    case 8: return 352;
    case 9: return 444;
    default: return 0;
  }
}

KREL_RESULT PluginFactory::createDSP(const KREL_DSP_DESCRIPTION_EX *description, void **unitInOut,
                                     DSPSystem *system) {
  if (!description || !unitInOut || description->unitKind < 0 || description->unitKind > kMaxUnitKind) {
    return KREL_ERR_INVALID_PARAM;
  }
  const int kind = description->unitKind;
  if (kind == 3) {
    return KREL_ERR_FORMAT;
  }
  // The resampler and codec units are built for a system; without one, the
  // raw object.
  if (kind == KREL_DSP_IMPL_WAVETABLE || ((kind == KREL_DSP_IMPL_RESAMPLER || isDecoderKind(kind)) && system)) {
    DSPI *unit = static_cast<DSPI *>(*unitInOut);
    const KREL_RESULT result = kind == KREL_DSP_IMPL_WAVETABLE   ? createWaveTable(system, description, &unit)
                               : kind == KREL_DSP_IMPL_RESAMPLER ? createResamplerInput(system, description, &unit)
                                                                 : createCodecUnit(system, description, &unit);
    if (result == KREL_OK) {
      *unitInOut = unit;
    }
    return result;
  }
  void *unit = *unitInOut;
  const bool ours = unit == nullptr;
  if (ours) {
    uint32_t size = unitSize(kind);
    if (description->stateSize > size) {
      size = description->stateSize;
    }
    unit = KREL_Memory_CallocType(size, isDecoderKind(kind) ? KREL_MEMORY_PERSISTENT : KREL_MEMORY_NORMAL);
    if (!unit) {
      return KREL_ERR_MEMORY;
    }
  }
  if (description->create) {
    KREL_RESULT result = description->create(static_cast<KREL_DSP_STATE *>(unit));
    if (result != KREL_OK) {
      if (ours) {
        KREL_Memory_Free(unit);
      }
      return result;
    }
  }
  *unitInOut = unit;
  return KREL_OK;
}

KREL_RESULT PluginFactory::release() {
  freeAll<CodecRegistration>(mCodecHead.node);
  freeAll<DSPRegistration>(mDSPHead);
  freeAll<OutputRegistration>(mOutputHead);
  KREL_Memory_Free(this);
  return KREL_OK;
}

}  // namespace Krel
