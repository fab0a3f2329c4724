// MDF values live on two scales: a ratio in percent (what the host sees) and a
// raw value where 1024 stands for 100 % (what the halftone stage uses). Both
// directions round half up and truncate toward zero; a result beyond the int
// range saturates.
#pragma once

int ConvertMdfRatio2Raw(int ratio);
int ConvertMdfRaw2Ratio(int raw);
