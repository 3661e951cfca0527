// The text of the resolution current now, as the Screen page's list shows
// it; the page and krld screen's look find it the same way.
#pragma once

// currentText (LIST_TEXT_SIZE bytes) gets, in itemFormat, the configured
// entry that carries CurrentModeId; when CurrentModeId is 255, the driver's
// default resolution. Left empty when neither is found. With
// setCurrentModeId the ModeId of the configured entry of the default
// resolution becomes CurrentModeId (the page's initialisation); the look
// changes nothing.
void FindCurrentText(const char* itemFormat, char* currentText, bool setCurrentModeId);
