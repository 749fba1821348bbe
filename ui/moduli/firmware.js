// The firmware wizard: from the choice of an image to the instrument back
// on its new firmware, with a full backup first.
