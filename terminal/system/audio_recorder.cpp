/*
 * Records the microphone into 8-bit WAV files and plays such files back, in small steps driven by
 * a periodic timer call. Starting either one first stops what is running, because both share a
 * single file control block and a single buffer in the state. Playing moves bytes from the file to
 * the output ring whenever there is room; recording moves them from the capture ring to the file
 * until the limit, a short write or a stop. Finishing a recording corrects its header and makes it
 * the file to be played next.
 */
#include "terminal/system/audio_recorder.h"

#include <cstdio>
#include <cstring>

#include "terminal/core/log_call.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/system/audio.h"
#include "terminal/system/wav_file.h"

namespace {

AUDIO_RecorderState defaultRecorder;

// Position, style, visible and created are left alone here; AudioRec_Create sets those itself
// after this call.
void Defaults(AUDIO_RecorderState* ctx) {
  std::memset(ctx->playName, 0, sizeof ctx->playName);
  std::strcpy(ctx->recordName, "record01.wav");
  ctx->recordLimitSeconds = 120;
  ctx->sampleRate = 11025;
  ctx->bitsPerSample = 8;
  ctx->channels = 1;
  ctx->sampleCount = ctx->durationLimit = ctx->durationTotal = ctx->bytesWritten = ctx->bytesLeft = 0;
  ctx->playing = ctx->playLoaded = ctx->recording = ctx->recordOpen = ctx->level = 0;
  ctx->playStartSamples = 0;
  PFS_InitFileCtrlBlock(&ctx->file);
}

// Playing and recording use the same control block, so both flags fall together whichever of them
// had the file open.
void CloseFile(AUDIO_RecorderState* ctx) {
  PFS_Close(&ctx->file);
  ctx->playLoaded = 0;
  ctx->recordOpen = 0;
}

// Read callback for WAV_ReadHeader. A failed seek or read counts as 0 bytes, so the parser sees a
// short file and not a negative length.
int ReadAt(void* context, int32_t offset, void* buffer, int n) {
  auto* fcb = static_cast<PFS_FileCtrlBlock*>(context);
  if (PFS_Seek(fcb, offset, 0) != offset) return 0;
  int got = PFS_Read(fcb, buffer, n);
  return got < 0 ? 0 : got;
}

// Rewrites the header with the real size and closes the file; the recording becomes the play file.
void FinishRecording(AUDIO_RecorderState* ctx) {
  AUDIO_CaptureStop();
  if (ctx->recordOpen) {
    uint8_t header[44];
    WAV_BuildHeader(header, ctx->sampleRate, ctx->bitsPerSample, ctx->channels, ctx->bytesWritten);
    // The header written at the start announced the full limit. After two seconds at 11025 Hz it
    // is replaced by one that gives 22050 data bytes instead of the 1323000 of a 120 second limit.
    if (PFS_Seek(&ctx->file, 0, 0) == 0) PFS_Write(&ctx->file, header, sizeof header);
    CloseFile(ctx);
    std::memcpy(ctx->playName, ctx->recordName, sizeof ctx->playName);
  }
  ctx->recording = 0;
}

}  // namespace

AUDIO_RecorderState* AudioRec_Default() { return &defaultRecorder; }

void AudioRec_MakeFileName(const char* name, char out[41]) {
  char work[64] = {};
  if (!name) name = "";
  // The folder prefix has 12 characters, so 28 of the name fill the 40 that fit before the
  // terminator.
  if (!std::strchr(name, '/') && !std::strchr(name, '\\'))
    std::snprintf(work, sizeof work, "audio_flash/%.28s", name);
  else
    std::snprintf(work, sizeof work, "%.40s", name);
  work[40] = 0;
  // The extension replaces the first one of the file name, placed at most 36 characters in.
  const char* base = work;
  for (const char* p = work; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  // Searching from the base name keeps a dot in a folder from being taken for the extension.
  // "tone.old.bin" becomes "audio_flash/tone.wav", as the first dot counts.
  char* dot = std::strchr(const_cast<char*>(base), '.');
  size_t at = dot ? size_t(dot - work) : std::strlen(work);
  // 36 characters, the four of ".wav" and the terminator make up the 41 bytes of out.
  if (at > 36) at = 36;
  std::memcpy(work + at, ".wav", 5);
  std::memcpy(out, work, 41);
  out[40] = 0;
}

int AudioRec_Create(AUDIO_RecorderState* ctx, int x, int y, int style, int, int height, int width) {
  if (!ctx) return 0;
  // Must come before Defaults, which initialises the control block anew and would lose track of a
  // file still open.
  PFS_Close(&ctx->file);
  Defaults(ctx);
  ctx->askedX = x;
  ctx->askedY = y;
  ctx->askedWidth = width;
  ctx->askedHeight = height;
  AudioRec_Place(ctx, LCD_GetWidth(), LCD_GetHeight());
  ctx->style = style ? style : 0x880000;
  ctx->created = 1;
  ctx->visible = 0;
  return 1;
}

void AudioRec_Place(AUDIO_RecorderState* ctx, int sw, int sh) {
  if (!ctx) return;
  int x = ctx->askedX, y = ctx->askedY, width = ctx->askedWidth, height = ctx->askedHeight;
  // Without a full size, both dimensions are derived from the display. On 320 x 240 the width is
  // 290 and the height 120, cut to 100; a negative x and y then give 20 and 120.
  if (width <= 0 || height <= 0) {
    if (sw > sh) {
      width = sw - 30;
      height = sh / 2;
    } else {
      width = sw - 8;
      height = sh / 3;
    }
    width = width < 100 ? 100 : width > 390 ? 390 : width;
    if (sw < 160) width = sw;   // a narrow display: all of its width for the four buttons
    height = height < 64 ? 64 : height > 100 ? 100 : height;
  }
  // Placed by itself the window stays whole on the display (on a small one its title would lie
  // above it).
  if (ctx->askedWidth <= 0 || ctx->askedHeight <= 0) {
    if (width > sw) width = sw;
    if (height > sh) height = sh;
  }
  if (x < 0) {
    x = sw - width - 10;
    if (x < 0) x = 0;
  }
  if (y < 0) {
    y = sh - height - 20;
    if (y < 0) y = 0;
  }
  ctx->x = x;
  ctx->y = y;
  ctx->width = width;
  ctx->height = height;
}

// Returns 1 once the file is open and positioned at its samples, even without the start bit;
// playLoaded is then set while playing stays 0. On failure the file is closed and 0 returned, but
// playName keeps the new name.
int AudioRec_Play(AUDIO_RecorderState* ctx, const char* name, int flags) {
  if (!ctx) return 0;
  AudioRec_Stop(ctx);
  AudioRec_MakeFileName(name, ctx->playName);
  if (flags & 2) ctx->visible = 1;
  WavInfo info;
  int err = 2101;
  if (PFS_Open(&ctx->file, ctx->playName, 0) == 0) {
    err = WAV_ReadHeader(ReadAt, &ctx->file, PFS_GetSize(&ctx->file), &info);
    // One byte per sample frame is required, since PlayStep hands file bytes straight to the 8-bit
    // output. The lower rate bound also keeps the division by sampleRate / 10 below away from
    // zero.
    bool playable = err == 0 && info.bitsPerSample / 8 * info.channels == 1 && info.sampleRate >= 5512 &&
                    info.sampleRate <= 22100;
    if (err == 0 && !playable) err = 2105;
    if (err == 0 && PFS_Seek(&ctx->file, info.dataOffset, 0) != info.dataOffset) err = 2106;
  }
  if (err) {
    PFS_Close(&ctx->file);
    char pc[300] = {};
    PFS_MakePcPath(ctx->playName, PFS_DRIVE_AUDIO_FLASH, pc, sizeof pc);
    LogMessage(127, "Audio Recorder: Can't open \"%s\" !", pc[0] ? pc : ctx->playName);
    return 0;
  }
  ctx->sampleRate = info.sampleRate;
  ctx->bitsPerSample = info.bitsPerSample;
  ctx->channels = info.channels;
  ctx->sampleCount = info.sampleCount;
  ctx->bytesLeft = info.dataSize;
  ctx->durationTotal = info.sampleCount / (info.sampleRate / 10);
  ctx->playLoaded = 1;
  AUDIO_SetSampleRate(info.sampleRate);
  std::memset(ctx->buffer, 127, sizeof ctx->buffer);
  if (flags & 1) {
    ctx->playing = 1;
    // Taken before the first bytes are queued, because AudioRec_PositionTenths measures from this
    // clock value.
    ctx->playStartSamples = AUDIO_OutSamplesPlayed();
    AudioRec_PlayStep(ctx);
  }
  return 1;
}

// Tops up the output ring in whole buffers. A data chunk of 40000 bytes goes out as 16384, 16384
// and 7232, and the last, shorter read closes the file. Playing stays set after that until the
// ring has drained, so the end of the sound is not cut off.
void AudioRec_PlayStep(AUDIO_RecorderState* ctx) {
  if (!ctx || !ctx->playing) return;
  while (ctx->playLoaded && AUDIO_OutFree() >= AUDIOREC_BUFFER) {
    int want = ctx->bytesLeft < AUDIOREC_BUFFER ? ctx->bytesLeft : AUDIOREC_BUFFER;
    int got = want > 0 ? PFS_Read(&ctx->file, ctx->buffer, want) : 0;
    if (got > 0) {
      AUDIO_OutWrite8(ctx->buffer, got);
      ctx->bytesLeft -= got;
    }
    if (got < AUDIOREC_BUFFER || ctx->bytesLeft <= 0) CloseFile(ctx);
  }
  if (!ctx->playLoaded && AUDIO_OutPending() == 0) {
    AUDIO_OutStop();
    ctx->playing = 0;
  }
}

// A limit of 120 seconds gives a duration of 1200 tenths and 1323000 samples, which at 8-bit mono
// is also the number of data bytes. Without the start bit the file is created and held open, but
// RecordStep writes nothing into it.
int AudioRec_Record(AUDIO_RecorderState* ctx, const char* name, int flags) {
  if (!ctx) return 0;
  AudioRec_Stop(ctx);
  ctx->sampleRate = 11025;
  ctx->bitsPerSample = 8;
  ctx->channels = 1;
  int limit = ctx->recordLimitSeconds > 0 ? ctx->recordLimitSeconds : 120;
  ctx->durationLimit = limit * 10;
  ctx->sampleCount = limit * ctx->sampleRate;
  ctx->bytesWritten = 0;
  AudioRec_MakeFileName(name, ctx->recordName);
  if (flags & 2) ctx->visible = 1;
  // The ramdisk reserves a file's size when it is created; 0 takes what is free, and a recording
  // that outgrows it ends on the short write.
  int32_t maxSize = 44 + ctx->sampleCount;
  if (PFS_GetDriveType(ctx->recordName, nullptr) == PFS_DRIVE_RAMDISK) maxSize = 0;
  if (PFS_Create(&ctx->file, ctx->recordName, maxSize) != 0) {
    PFS_Close(&ctx->file);
    int type = PFS_GetDriveType(ctx->recordName, nullptr);
    // The fallback is for the flash drives; the ramdisk, the card and the serial drives give up.
    if (!(flags & 4) || type >= PFS_DRIVE_RAMDISK) return 0;
    std::strcpy(ctx->recordName, "ramdisk/temp.wav");
    if (PFS_Create(&ctx->file, ctx->recordName, 0) != 0) {
      PFS_Close(&ctx->file);
      return 0;
    }
  }
  uint8_t header[44];
  // The final length is not known yet, so the header assumes the full limit; FinishRecording
  // writes it again.
  WAV_BuildHeader(header, ctx->sampleRate, ctx->bitsPerSample, ctx->channels, ctx->sampleCount);
  if (PFS_Write(&ctx->file, header, sizeof header) != int(sizeof header)) {
    PFS_Close(&ctx->file);
    return 0;
  }
  ctx->recordOpen = 1;
  AUDIO_SetSampleRate(ctx->sampleRate);
  if (flags & 1) {
    ctx->recording = 1;
    AUDIO_CaptureStart();
  }
  return 1;
}

// Waits for 1024 samples and then takes whole blocks of 512, so 1300 available samples yield 1024.
// The buffer size of 16384 is the tighter of the two caps. Reaching the limit or a short write, as
// on a full drive, ends the recording here.
void AudioRec_RecordStep(AUDIO_RecorderState* ctx) {
  if (!ctx || !ctx->recordOpen || !ctx->recording) return;
  int avail = AUDIO_CaptureAvailable();
  if (avail < 1024) return;
  int n = avail / 512 * 512;
  if (n > 32256) n = 32256;
  if (n > AUDIOREC_BUFFER) n = AUDIOREC_BUFFER;
  // Never past the limit: the file ends at exactly the expected count.
  if (ctx->bytesWritten + n > ctx->sampleCount) n = ctx->sampleCount - ctx->bytesWritten;
  n = AUDIO_CaptureRead8(ctx->buffer, n);
  int written = PFS_Write(&ctx->file, ctx->buffer, n);
  if (written > 0) ctx->bytesWritten += written;
  if (ctx->bytesWritten >= ctx->sampleCount || written < n) FinishRecording(ctx);
}

// Can be called in any state. FinishRecording has already closed a recording's file and cleared
// playLoaded, so the second test concerns a play file. Output still queued is dropped, not played
// out.
void AudioRec_Stop(AUDIO_RecorderState* ctx) {
  if (!ctx) return;
  if (ctx->recordOpen || ctx->recording) FinishRecording(ctx);
  if (ctx->playLoaded) CloseFile(ctx);
  if (ctx->playing) {
    AUDIO_OutStop();
    AUDIO_OutClear();
    ctx->playing = 0;
  }
}

const char* AudioRec_CurrentFile(const AUDIO_RecorderState* ctx) {
  if (!ctx) return "";
  return ctx->recording || ctx->recordOpen || AUDIO_CaptureIsOn() ? ctx->recordName : ctx->playName;
}

// Wider than the playing flag: a file loaded but not started counts, and so does sound still
// waiting in the output ring.
int AudioRec_IsPlaying(const AUDIO_RecorderState* ctx) {
  return ctx && (ctx->playLoaded || AUDIO_OutPending() > 0);
}

void AudioRec_Timer(AUDIO_RecorderState* ctx) {
  if (!ctx) return;
  AudioRec_PlayStep(ctx);
  AudioRec_RecordStep(ctx);
  ctx->level = 0;
}

// While recording, captured samples not yet written are included; while playing, samples queued
// but not yet heard are taken off. At 11025 Hz a tenth is 1102 samples, so 22050 samples show as
// 20.
int32_t AudioRec_PositionTenths(const AUDIO_RecorderState* ctx) {
  if (!ctx || ctx->sampleRate < 10) return 0;
  int64_t samples = 0;
  if (ctx->recording)
    samples = int64_t(ctx->bytesWritten) + AUDIO_CaptureAvailable();
  else if (ctx->playing)
    samples = int64_t(AUDIO_OutSamplesPlayed() - ctx->playStartSamples) - AUDIO_OutPending();
  if (samples < 0) samples = 0;
  int64_t tenths = samples / (ctx->sampleRate / 10);
  int32_t limit = ctx->recording ? ctx->durationLimit : ctx->durationTotal;
  return int32_t(tenths > limit ? limit : tenths);
}

int AudioRec_ButtonColour(const AUDIO_RecorderState* ctx, int id) {
  if (ctx && id == AUDIOREC_ID_PLAY && ctx->playing) return 0x7FEF;
  if (ctx && id == AUDIOREC_ID_REC && ctx->recording) return 0xFBEF;
  return -1;
}

void AudioRec_Command(AUDIO_RecorderState* ctx, int id) {
  if (!ctx) return;
  switch (id) {
    case AUDIOREC_ID_PLAY: {
      AUDIO_CaptureStop();
      char name[41];
      // A copy is needed because AudioRec_Play stops first, and finishing a recording overwrites
      // playName while the name is still to be read.
      std::memcpy(name, ctx->playName, sizeof name);
      AudioRec_Play(ctx, name, 1);
      break;
    }
    case AUDIOREC_ID_REC: {
      AUDIO_OutStop();
      char name[41];
      std::memcpy(name, ctx->recordName, sizeof name);
      // 5 is start plus fallback to the ramdisk, without the show bit.
      AudioRec_Record(ctx, name, 5);
      break;
    }
    case AUDIOREC_ID_STOP:
      AUDIO_CaptureStop();
      AUDIO_OutStop();
      AUDIO_OutClear();
      AudioRec_Stop(ctx);
      break;
    default: break;   // REW does nothing
  }
}

void AudioRec_Destroy(AUDIO_RecorderState* ctx) {
  if (!ctx) return;
  AUDIO_CaptureStop();
  AUDIO_OutStop();
  AudioRec_Stop(ctx);
  ctx->created = 0;
}

// Stops playback of the default recorder as well, since it goes through AudioRec_Stop.
int Audio_StopRecording() {
  AudioRec_Stop(&defaultRecorder);
  return 1;
}
