// Runs a table's GL_APPLE_sync and mapping entries once: a fence is made,
// signalled, waited for and deleted; part of a buffer is mapped, written,
// flushed and unmapped. For tables that name them over the ES 3 core.
#ifndef AMBREL_TESTS_RENDER_GL_SYNCANDMAPPING_H
#define AMBREL_TESTS_RENDER_GL_SYNCANDMAPPING_H

#include "render/gl/GLFunctions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Ambrel {
namespace Render {
namespace GL {

inline void ExpectSyncAndMappingRun(const Functions& gl) {
  GLsync sync = gl.FenceSyncAPPLE(GL_SYNC_GPU_COMMANDS_COMPLETE_APPLE, 0);
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(gl.IsSyncAPPLE(sync), GL_TRUE);
  const GLenum waited = gl.ClientWaitSyncAPPLE(sync, GL_SYNC_FLUSH_COMMANDS_BIT_APPLE,
                                               GL_TIMEOUT_IGNORED_APPLE);
  EXPECT_TRUE(waited == GL_ALREADY_SIGNALED_APPLE || waited == GL_CONDITION_SATISFIED_APPLE);
  GLint status = 0;
  gl.GetSyncivAPPLE(sync, GL_SYNC_STATUS_APPLE, 1, nullptr, &status);
  EXPECT_EQ(status, GL_SIGNALED_APPLE);
  gl.DeleteSyncAPPLE(sync);

  GLuint buffer = 0;
  gl.GenBuffers(1, &buffer);
  gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
  gl.BufferData(GL_ARRAY_BUFFER, 256, nullptr, GL_DYNAMIC_DRAW);
  void* mapped = gl.MapBufferRangeEXT(GL_ARRAY_BUFFER, 64, 128,
                                      GL_MAP_WRITE_BIT_EXT | GL_MAP_FLUSH_EXPLICIT_BIT_EXT);
  ASSERT_NE(mapped, nullptr);
  std::memset(mapped, 0x5a, 128);
  gl.FlushMappedBufferRangeEXT(GL_ARRAY_BUFFER, 0, 128);
  EXPECT_EQ(gl.UnmapBufferOES(GL_ARRAY_BUFFER), GL_TRUE);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.DeleteBuffers(1, &buffer);
  EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_GL_SYNCANDMAPPING_H
