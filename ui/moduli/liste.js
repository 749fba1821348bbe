// Set Lists: the Set Lists view and its editing, the lists on the
// instrument and the calibration send.
