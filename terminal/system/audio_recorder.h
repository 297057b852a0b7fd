// audio_recorder.h — the terminal's "Audio Recorder": records the microphone into 8-bit WAV files on
// the drives and plays 8-bit mono WAV files, through the capture and output rings of audio.h.
// The state and its steps are headless; the window draws from them.
#pragma once
#include <cstdint>

#include "terminal/core/drive_files.h"

constexpr int AUDIOREC_ID_REW = 101, AUDIOREC_ID_PLAY = 102, AUDIOREC_ID_REC = 103, AUDIOREC_ID_STOP = 104;
constexpr int AUDIOREC_BUFFER = 16384;

struct AUDIO_RecorderState {
  int x = 0, y = 0, width = 0, height = 0;   // placed for the display it is shown on
  int askedX = -1, askedY = -1, askedWidth = 0, askedHeight = 0;   // as AudioRec_Create was given them
  int style = 0;
  int visible = 0;
  int created = 0;
  char playName[41] = {};
  char recordName[41] = {};
  int recordLimitSeconds = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;
  int channels = 0;
  int32_t sampleCount = 0;       // of the file played, or expected for a recording
  int32_t durationLimit = 0;     // tenths of a second
  int32_t durationTotal = 0;     // tenths of a second
  int32_t bytesWritten = 0;
  int32_t bytesLeft = 0;         // of the data chunk still to be played
  int playing = 0;
  int playLoaded = 0;
  int recording = 0;
  int recordOpen = 0;
  int level = 0;
  uint64_t playStartSamples = 0;   // output clock when playing began
  PFS_FileCtrlBlock file;
  uint8_t buffer[AUDIOREC_BUFFER];
};

// The recorder of the terminal (the window is created once at start and shown on demand).
AUDIO_RecorderState* AudioRec_Default();

int  AudioRec_Create(AUDIO_RecorderState* ctx, int x, int y, int style, int parent, int height, int width);
// Places the window for a screen of sw x sh pixels from what AudioRec_Create was asked: without a
// size one that suits the screen, a negative x or y at the right or bottom edge.
void AudioRec_Place(AUDIO_RecorderState* ctx, int sw, int sh);
int  AudioRec_Play(AUDIO_RecorderState* ctx, const char* name, int flags);     // 1 bit: start, 2: show
int  AudioRec_Record(AUDIO_RecorderState* ctx, const char* name, int flags);   // 1 start, 2 show, 4 fallback
void AudioRec_Stop(AUDIO_RecorderState* ctx);
const char* AudioRec_CurrentFile(const AUDIO_RecorderState* ctx);
int  AudioRec_IsPlaying(const AUDIO_RecorderState* ctx);
void AudioRec_Timer(AUDIO_RecorderState* ctx);     // every 100 ms
void AudioRec_PlayStep(AUDIO_RecorderState* ctx);
void AudioRec_RecordStep(AUDIO_RecorderState* ctx);
void AudioRec_Command(AUDIO_RecorderState* ctx, int id);
void AudioRec_Destroy(AUDIO_RecorderState* ctx);
// The position shown, in tenths of a second (at most the duration).
int32_t AudioRec_PositionTenths(const AUDIO_RecorderState* ctx);
// Background of a button: PLAY 0x7FEF while playing, REC 0xFBEF while recording, -1 the default.
int  AudioRec_ButtonColour(const AUDIO_RecorderState* ctx, int id);
// "name" with the folder "audio_flash/" when it names none and the extension ".wav".
void AudioRec_MakeFileName(const char* name, char out[41]);
// The recorder window's client area of width x height pixels: the place of button i (REW, PLAY,
// REC, STOP) along its bottom, and the painting of everything but the buttons.
struct GFX_Context;
void AudioRec_ButtonPlace(int width, int height, int i, int* x, int* y, int* w, int* h);
// The font of the window's texts and buttons for its client size: 8 (8x16), or 2 (6x8) when that
// one's rows or the two times would not fit.
int  AudioRec_FontNumber(int width, int height);
// The font of the buttons' captions: the window's, or a smaller one that fits the buttons.
int  AudioRec_ButtonFontNumber(int width, int height);
void AudioRec_Paint(const AUDIO_RecorderState* ctx, GFX_Context* client);
