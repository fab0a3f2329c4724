/*
 * Keeps one process-wide workspace under a mutex; callers get their own shared_ptr, so replacing
 * it leaves theirs alive.
 */
#include "platform/workspace/Workspace.h"

#include <mutex>

namespace zr::workspace {
namespace {
std::mutex g_mutex;
std::shared_ptr<IWorkspace> g_workspace;
}  // namespace

void SetWorkspace(std::shared_ptr<IWorkspace> workspace) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_workspace = std::move(workspace);
}

std::shared_ptr<IWorkspace> CurrentWorkspace() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_workspace;
}

}  // namespace zr::workspace
