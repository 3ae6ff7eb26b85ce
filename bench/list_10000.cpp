// Loads, sorts and saves a list of recordings (10,000, or the count given as
// the argument), the way the main window does at start, on a column click
// and at exit, and prints how long each step takes and the memory the rows
// hold. The files are real (small) files in a temporary folder, since the
// load drops rows whose file is missing.
//
//   list_10000 [rows]
#include "app/RecordingsList.h"

#include "common/PubUnit.h"
#include "platform/Application.h"

#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <malloc.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int RowCount = 10000;

template <class F> double Seconds(F &&step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// RowCount files of different sizes and a list file naming them, with the
// durations a recorder writes.
void MakeRecordings(const fs::path &folder, const fs::path &listFile) {
  std::ofstream list(listFile, std::ios::binary);
  for (int i = 0; i < RowCount; ++i) {
    const int n = (i * 7919) % RowCount; // not in name order
    const fs::path file =
        folder / ("Untitled" + std::to_string(n) + (n % 3 ? ".mp3" : ".wav"));
    std::ofstream(file, std::ios::binary) << std::string(std::size_t(n % 5000), 'x');
    list << file.string() << "\r\n" << qm::MsToTimeText((n * 3571) % 3600000) << "\r\n";
  }
}

// The process's resident memory now.
long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty()
                                 ? QByteArray("offscreen")
                                 : qgetenv("QT_QPA_PLATFORM"));
  platform::Application app(argc, argv);
  if (argc > 1)
    RowCount = std::max(1, std::atoi(argv[1]));

  const fs::path folder =
      fs::temp_directory_path() / ("qm-bench-list-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path listFile = folder / "list.tmp";
  MakeRecordings(folder, listFile);

  QTreeWidget listView;
  qm::SetUpRecordingsListView(listView);
  listView.resize(400, 300);
  listView.show();
  QCoreApplication::processEvents();

  const long before = ResidentBytes();
  const std::size_t heapBefore = mallinfo2().uordblks;
  const double load = Seconds([&] {
    listView.setUpdatesEnabled(false);
    qm::LoadRecordingsList(listView, listFile.string());
    listView.setUpdatesEnabled(true);
    QCoreApplication::processEvents();
  });
  const long perRow = (ResidentBytes() - before) / std::max(1, listView.topLevelItemCount());
  const long heapPerRow = long(mallinfo2().uordblks - heapBefore) / std::max(1, listView.topLevelItemCount());
  listView.selectAll();
  std::printf("%d rows (all selected for the sorts)\n", listView.topLevelItemCount());
  std::printf("%-28s %7.3f s  (goal < %s s)\n", "load, window shown", load,
              RowCount <= 10000 ? "0.12" : "0.5");
  std::printf("%-28s %7ld bytes (goal <= 400; %ld of them in use on the heap)\n",
              "memory per row", perRow, heapPerRow);

  const char *columns[] = {"File Name", "Size", "Time ( hh:mm:ss )", "Save Directory"};
  for (int column = 0; column < 4; ++column) {
    const double sort = Seconds([&] {
      qm::SortRecordingsList(listView, column);
      qm::SortAscending = !qm::SortAscending;
      QCoreApplication::processEvents();
    });
    std::printf("sort %-23s %7.3f s  (goal < 0.2 s)\n", columns[column], sort);
  }

  const double save =
      Seconds([&] { qm::SaveRecordingsList(listView, listFile.string()); });
  std::printf("%-28s %7.3f s  (goal < 0.5 s)\n", "save", save);

  fs::remove_all(folder);
  return EXIT_SUCCESS;
}
