uniform
float
x;
mai n(){}