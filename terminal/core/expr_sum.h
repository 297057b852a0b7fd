// expr_sum.h — sum and product levels of display-language expressions.
// Until its own work lands this module offers the least working form of its services.
#pragma once
int CalcSum(int mode);
