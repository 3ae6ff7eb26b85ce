// A fresh, empty directory for one test, removed when the test ends.
#pragma once

#include <string>
#include <string_view>

namespace qmtest {

class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  // The directory, ending in "/".
  const std::string &Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + std::string(name); }

private:
  std::string path_;
};

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, std::string_view content);

} // namespace qmtest
