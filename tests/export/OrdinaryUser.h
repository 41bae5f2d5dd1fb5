// Test helper: while alive, the test acts as an ordinary user when it runs as the superuser, who
// may write into a read-only folder.
#pragma once

#include <unistd.h>

class OrdinaryUser {
 public:
  OrdinaryUser() : root_(::geteuid() == 0), acting_(root_ && ::seteuid(65534) == 0) {}
  ~OrdinaryUser() {
    if (acting_) (void)::seteuid(0);
  }
  OrdinaryUser(const OrdinaryUser&) = delete;
  OrdinaryUser& operator=(const OrdinaryUser&) = delete;
  // False when the superuser could not act as an ordinary user.
  bool Ready() const { return !root_ || acting_; }

 private:
  bool root_, acting_;
};
