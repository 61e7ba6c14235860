// Handing the exit code of an uninstall run to the uninstaller copy that
// started it.
//
// The installed-programs list and deployment tools start the uninstaller copy
// in the installation directory and wait for its exit code. That copy runs the
// removal as its temporary copy (relaunch.h), but while it waits from its file,
// the file and its directory cannot be deleted. So, before it starts the
// temporary copy, it offers a handover (a small named shared block with its
// process id and a named event, under handoverName of the directory) and then
// waits for the first of: the temporary copy ending (its code is taken), or the
// event (the code in the block is taken). The instance that ran the removal
// (the temporary copy, or the elevated instance that copy started) delivers its
// exit code there when its window has closed; when the removal finished, it
// then waits until the uninstaller copy has ended and deletes the uninstaller
// copy and the emptied installation directory itself. Nothing but the code and
// the process id travels: the file deleted is the one the run itself names.
#pragma once

#include <windows.h>

#include <string>

class HandoverOffer {
 public:
  HandoverOffer() = default;
  ~HandoverOffer();
  HandoverOffer(const HandoverOffer&) = delete;
  HandoverOffer& operator=(const HandoverOffer&) = delete;

  // False when the objects cannot be made, or another waiter has them already.
  bool open(const std::string& directory);
  void withdraw();
  // The code of `instance` when it ends, or the code delivered before that.
  unsigned waitForCode(HANDLE instance);

 private:
  HANDLE m_hBlock = nullptr;
  HANDLE m_hEvent = nullptr;
  volatile LONG* m_pBlock = nullptr;
};

// Exit code of an instance once it has ended; this thread's messages are
// dispatched while it waits.
unsigned waitForExitCode(HANDLE instance);

// The prepared delivery of one run, made before the run so that delivering
// builds nothing on the heap (a suspended worker may hold its lock).
class HandoverDelivery {
 public:
  explicit HandoverDelivery(const std::string& directory);

  // Passes the code on when an uninstaller copy waits; with `removed`, then
  // deletes that copy and the emptied directory once it has ended.
  void deliver(unsigned exitCode, bool removed);

 private:
  std::string m_strBlockName;
  std::string m_strEventName;
  std::string m_strCopyPath;
  std::string m_strDirectory;
};
