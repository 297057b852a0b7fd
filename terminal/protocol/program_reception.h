// program_reception.h — a program that the terminal receives line by line over its command
// protocol replaces the running application only when it arrived whole and holds an application.
// The lines are imported one by one as they come, into a cleared application; so the running
// application is kept as its program text before the clear, and loaded again (as a load of that text)
// when the received lines hold no application, their import was stopped, or the transfer broke off
// (no line for a while, or the terminal left transfer mode). The log says why, and the terminal goes
// on in the run mode it had. One reception at a time, on the thread that serves the command port;
// another thread (the tool's windows while the transfer thread serves) reads it under TransferLock.
#pragma once
#include <cstdint>
#include <string>

// No reception, none noted: as at the terminal's start.
void Reception_Reset();
// 1 from the clear of the application for a reception until it was finished, given up or broke off.
int Reception_Active();
// A transfer mode that may receive a program begins: the run mode to go back to afterwards (a
// mode of 3, transfer mode already, keeps the one noted before).
void Reception_NoteRunMode(uint8_t before);
// The reception is about to clear the application: it is kept, once per reception, and the check
// of the received lines starts afresh.
void Reception_KeepApplication();
// This side asks another terminal for its program (the tool reads a terminal's program): as
// Reception_KeepApplication, and a program that does not come whole was not read, the kept
// application stays.
void Reception_KeepApplicationToRead();
// 1 while the reception under way is one this side asked for (the tool's Read).
int Reception_Reading();
// The user keeps the application he has before the program was sent: nothing was cleared or
// received; the refusal is counted and logged as one of a reception, and the terminal goes back to
// the run mode it had once the pushing side ends the transfer.
void Reception_RefuseBeforeSending(const char* why);
// A reception that ends without its "!finish_transfer!" (the transfer was stopped, the other side
// gave no answer, the import was stopped and nothing more came): the kept application is loaded
// again and the log says why (the import's stop when there was one). Nothing without a reception.
void Reception_GiveUp(const char* why);
// Lines are due from now on ("!ready!" was answered): a silence of kReceptionSilenceMs breaks off.
void Reception_ExpectLines();
constexpr int kReceptionSilenceMs = 30000;
// A received program line, before its import: false when it is not to be imported (the import was
// stopped at an earlier line).
bool Reception_TakeLine(const char* line);
// The import of a line ended with result; 2 (the import refused the program) stops the reception.
void Reception_LineImported(int result, int lineNumber);
// "!finish_transfer!" of a program: true when the received program is to be finished and taken.
// false: the application kept runs again (loaded here), and *why says why the received one was not
// taken; also false, with *why empty, when the reception had broken off already (nothing to answer).
bool Reception_Finish(std::string* why);
// Each pass of the terminal's main task: a reception that went silent or whose transfer mode was
// left breaks off here.
void Reception_Supervise();
// The run mode "!run!" starts after a reception: 1, or the mode before a reception whose program was
// not taken.
uint8_t Reception_RunModeAfter();
// Receptions whose program was not taken since the start, and what the log said of the last one
// ("Transfer via UDP: the program is not taken (it holds no record of an application)").
int Reception_Refusals();
const std::string& Reception_LastRefusal();
