// Message boxes of the platform layer. A box shows a caption and a text and returns the
// button chosen. Without a display the answer comes from a policy: the default one writes the
// box to standard error and answers on the terminal when standard input is one, else with
// the box's default button. Callers (and tests) can install their own policy.
//
// The default button is what Enter gives in a window: the answer that keeps the user's work.
// The end of input, a run without anyone to answer and a box told to end take the default
// answer: the default button, or the button that the box names for nobody
// (PLAT_MB_UNATTENDED2, PLAT_MB_UNATTENDED3), the one that leaves every file as it is where the
// default button writes one (a "Save the changes?" whose Yes is the default). On the console
// only an explicit answer writes a file: an empty answer there is the default answer too.
#pragma once

#include "platform/window.h"

// Button sets (low nibble) and flags of a box.
enum : int {
    PLAT_MB_OK = 0x0,
    PLAT_MB_OKCANCEL = 0x1,
    PLAT_MB_YESNOCANCEL = 0x3,
    PLAT_MB_YESNO = 0x4,
    PLAT_MB_BUTTONS = 0xF,
    PLAT_MB_ICONERROR = 0x10,
    PLAT_MB_ICONQUESTION = 0x20,
    PLAT_MB_ICONWARNING = 0x30,
    PLAT_MB_ICONINFORMATION = 0x40,
    PLAT_MB_DEFBUTTON2 = 0x100,   // the second button is the default answer
    PLAT_MB_DEFBUTTON3 = 0x200,   // the third button is the default answer
    PLAT_MB_UNATTENDED2 = 0x400,  // with nobody to answer, the second button (else the default)
    PLAT_MB_UNATTENDED3 = 0x800,  // with nobody to answer, the third button
    PLAT_MB_TASKMODAL = 0x2000,
};

// Answers.
enum : int {
    PLAT_IDOK = 1,
    PLAT_IDCANCEL = 2,
    PLAT_IDYES = 6,
    PLAT_IDNO = 7,
};

// A policy answers a box: (caption, text, style, user data) -> one of the answers above.
using plat_message_box_policy = int (*)(const char* caption, const char* text, int style,
                                        void* user);

// Installs a policy; null restores the default one.
void plat_set_message_box_policy(plat_message_box_policy policy, void* user);

// Shows a box and returns the answer. A null caption or text is shown as empty.
int plat_message_box(const char* caption, const char* text, int style);

// The answer of a box's default button (Enter).
int plat_message_box_default_button(int style);
// The answer a box gives when nobody can be asked: the button it names for nobody, else its
// default button.
int plat_message_box_default_answer(int style);
// From now on nobody answers the console's questions (the program was told to end, its input
// is gone): each takes its default button, and `why` is said with the answer taken. Null lets
// the terminal answer again.
void plat_message_box_nobody_answers(const char* why);
// Whether the answer of the last box was the one taken because nobody answered (no terminal,
// the input ended or the question was interrupted, nobody answers, a box ended by a quit),
// rather than one that someone gave.
bool plat_message_box_taken_for_nobody();
// For policies: the answer being given is the one for nobody.
void plat_message_box_note_taken_for_nobody();
// The word of an answer as the console shows it ("yes", "no", "ok", "cancel"; "" for others).
const char* plat_message_box_answer_word(int answer);

// A policy that shows the box as a window of the layer (a caption, the text and a row of
// buttons) on the screen of a display front end, and waits in a nested message loop until a
// button is clicked or a key answers (Enter and Space the button with the focus, at first the
// default one; Esc Cancel or the single OK; the first letter of a button). Tab and Shift+Tab
// (and the arrow keys) move the focus over the buttons, which shows it with a dotted ring.
// Input for other windows is dropped while it is open; a quit message ends it with the answer
// for nobody and stays queued.
int plat_message_box_window_policy(const char* caption, const char* text, int style, void* user);
// The box open now (0 when none) and the rectangle of its button with the given answer, in
// its client coordinates: for front ends and tests.
plat_hwnd plat_message_box_window();
bool plat_message_box_button_rect(int answer, int* left, int* top, int* right, int* bottom);
// The answer of the button with the focus in the box open now (0 when none is open).
int plat_message_box_focused_answer();

// Sounds the bell: the display front end's sound when one is installed, otherwise the
// terminal's bell on a standard error that is a terminal (nothing else).
void plat_message_beep();
// Installs the bell of a display front end; null restores the terminal's.
void plat_set_beep_sound(void (*sound)());
