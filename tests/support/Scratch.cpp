/*
 * Gives each test a directory named after its suite and test, and reads and writes whole files as
 * raw bytes.
 */
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace qmtest {

ScratchDir::ScratchDir() {
  const char *root = std::getenv("QM_TEST_TMPDIR");
  fs::path base = root ? fs::path(root) : fs::temp_directory_path() / "qm-tests";
  const auto *info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name()
                          : std::string("scratch");
  // Parameterized tests have "/" in their names, which would nest directories: A/B.C/0 becomes
  // A_B.C_0.
  for (char &c : name)
    if (c == '/')
      c = '_';
  const fs::path dir = base / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  path_ = dir.string() + "/";
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // A test may have taken away its own rights to the directory, which would stop the removal. The
  // error code keeps the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string &path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), std::streamsize(content.size()));
}

} // namespace qmtest
