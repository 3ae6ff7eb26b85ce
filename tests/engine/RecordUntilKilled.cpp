// record-until-killed flac|opus BASE SECONDS: records SECONDS buffers of the
// virtual sound card (a sample counter for FLAC, a 440 Hz tone for Opus)
// into BASE.flac or BASE.opus, says "recorded" on its standard output and
// then waits to be killed, so that a test sees what a crash leaves behind.
#include "engine/AudioRecord.h"
#include "platform/Application.h"
#include "platform/virtual/VirtualWaveBackend.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s flac|opus BASE SECONDS\n", argv[0]);
    return 2;
  }
  const bool flac = std::string(argv[1]) == "flac";
  qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::Application app(argc, argv);
  const auto card = platform::virtualcard::InstallVirtualSoundCard();
  card->SetSignal(flac ? platform::virtualcard::Signal::Counter
                       : platform::virtualcard::Signal::Sine,
                  440);
  qm::TAudioRecord recorder(nullptr);
  recorder.SetOutType(flac ? qm::TOutType::FlacFileStream : qm::TOutType::OpusFileStream);
  if (!flac)
    recorder.SetRecSamplesPerSec(qm::TSamplesPerSec::s48K);
  recorder.SetFileName(argv[2]);
  recorder.StartRecord();
  if (!recorder.Active()) {
    std::fprintf(stderr, "not recording: %s\n", recorder.LastError().c_str());
    return 1;
  }
  for (int s = std::atoi(argv[3]); s > 0; --s) {
    card->Advance(1000);
    QCoreApplication::processEvents();
  }
  std::printf("recorded\n");
  std::fflush(stdout);
  for (;;)
    ::pause();
}
