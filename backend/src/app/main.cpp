#include "app/startup.h"

int main() { ombrilane::run(); }
