// Every resource number (screens, messages, questions, lists) and every help
// topic number that code names is written through Res() or HelpTopic(), so
// that the build's check can find them all and fail on one the data sources
// do not define.
#pragma once

constexpr int Res(int number) { return number; }
constexpr int HelpTopic(int number) { return number; }
