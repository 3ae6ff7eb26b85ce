/*
 * Checks that a health note survives being written as a line and parsed again, and where its side
 * file lies.
 */
#include "app/HealthNotes.h"

#include <gtest/gtest.h>

using qm::THealthNote;

TEST(HealthNotes, ANoteReadsBackAsWrittenAndToleratesOtherLines) {
  THealthNote n;
  n.ClippedBlocks = 12;
  n.Gaps = 2;
  n.GapMs = 2100;
  n.PeakDb = -0.1;
  n.SourceVolumeZero = true;
  n.Checked = true;
  n.Problem = "it holds 1.0 s of audio, but 3.0 s were recorded; 2 gap(s)";
  EXPECT_EQ(THealthNote::Parse(n.Line()), n);

  // The line break becomes a space, so such a text does not read back unchanged.
  n.Problem = "two\nlines";
  EXPECT_EQ(THealthNote::Parse(n.Line()).Problem, "two lines") << "one line in the file";

  // Unknown keys are skipped and unusable values leave zero, without stopping the fields after
  // them.
  const THealthNote odd = THealthNote::Parse("later=7 gaps=x clipped=-3 peak=-12.5 silent=1");
  EXPECT_EQ(odd.ClippedBlocks, 0u);
  EXPECT_EQ(odd.Gaps, 0);
  EXPECT_DOUBLE_EQ(odd.PeakDb, -12.5);
  EXPECT_TRUE(odd.Silent);
  EXPECT_FALSE(odd.Checked);
}

TEST(HealthNotes, TheSideFileLiesBesideTheListFile) {
  EXPECT_EQ(qm::HealthNotesPath("/home/u/.local/share/quillmarsh/list.tmp"),
            "/home/u/.local/share/quillmarsh/list.health");
  EXPECT_EQ(qm::HealthNotesPath("list.tmp"), "list.health");
}
