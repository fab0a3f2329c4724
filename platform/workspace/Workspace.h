// The workspace service: "open this job file with the spooler application".
// The program registers the implementation it runs with; until one is
// registered, every request fails.
#pragma once
#include <memory>
#include <string>

namespace zr::workspace {

class IWorkspace {
 public:
  virtual ~IWorkspace() = default;
  // Asks the application at appPath to open the file; true when the request
  // was delivered.
  virtual bool OpenWithApplication(const std::string& file, const std::string& appPath) = 0;
};

void SetWorkspace(std::shared_ptr<IWorkspace> workspace);
std::shared_ptr<IWorkspace> CurrentWorkspace();

}  // namespace zr::workspace
