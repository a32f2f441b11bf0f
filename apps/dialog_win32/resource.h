// Numbers shared by the resource script and the code. Plain #defines: the resource compiler reads
// this file too.
#pragma once

#define IDD_CONVERTER 102         // the dialog template
#define IDI_APPLICATION_ICON 128  // the application icon, nine images

#define IDC_PATH_BOX 1000
#define IDC_BROWSE_BUTTON 1001
#define IDC_CONVERT_BUTTON 1002
#define IDC_EXIT_BUTTON 1003
#define IDC_FIRST_VOICE_BUTTON 1004  // 1004 .. 1006: 4 .. 6 voices
#define IDC_TEMPO_BOX 1007
#define IDC_TIME_BASE_BOX 1008
#define IDC_START_TIME_BOX 1009
#define IDC_PITCH_SORT_ON_BUTTON 1010
#define IDC_PITCH_SORT_OFF_BUTTON 1011
#define IDC_FIRST_CHANNEL_BUTTON 1012  // 1012 .. 1016: 4 .. 8 channels
#define IDC_FIRST_DEVICE_BUTTON 1017   // 1017 .. 1020: MidiDevice 0 .. 3
