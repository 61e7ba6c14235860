// The administrator check of the shipped setup: the system's own answers.
#include "elevation.h"

namespace {
class SystemElevation : public Elevation {
 public:
  Membership checkAdministrator() override { return administratorMembership(); }
  uint32_t startElevated(const std::string& parameters, HWND owner, HANDLE* process) override {
    return startElevatedInstance(parameters, owner, process);
  }
};

SystemElevation g_systemElevation;
}  // namespace

Elevation& systemElevation() { return g_systemElevation; }
