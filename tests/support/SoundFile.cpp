/*
 * Decodes a whole sound file to 16-bit samples, along with its tags and stated length. A file that
 * cannot be opened gives a record with opened false.
 */
#include "support/SoundFile.h"

#include <sndfile.h>

namespace qmtest {

DecodedSound DecodeSound(const std::string &path) {
  DecodedSound d;
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr)
    return d;
  d.opened = true;
  d.rate = info.samplerate;
  d.channels = info.channels;
  d.statedFrames = info.frames;
  // sf_get_string gives null for a missing tag, which leaves that string empty.
  for (auto [type, text] : {std::pair{SF_STR_TITLE, &d.title}, std::pair{SF_STR_DATE, &d.date},
                            std::pair{SF_STR_SOFTWARE, &d.software}})
    if (const char *value = sf_get_string(file, type))
      *text = value;
  std::vector<short> block(4096 * std::size_t(info.channels));
  // n counts frames, not samples: 100 stereo frames append 200 values.
  for (sf_count_t n; (n = sf_readf_short(file, block.data(), 4096)) > 0;)
    d.samples.insert(d.samples.end(), block.begin(), block.begin() + n * info.channels);
  sf_close(file);
  return d;
}

} // namespace qmtest
