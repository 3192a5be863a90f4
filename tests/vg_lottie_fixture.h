// A Lottie animation written here: 100 x 100, 60 frames at 30 per second,
// a 20 x 20 red square whose centre moves from (25, 50) at frame 0 to
// (75, 50) at frame 59 in a straight line, and one marker "intro" over
// frames 0 to 30. `lottie_json(w, h)` gives the same at another size (the
// square keeps its place in the top-left 100 x 100).
#pragma once

#include <string>

inline std::string lottie_json(int w = 100, int h = 100)
{
    return "{\"v\":\"5.5.2\",\"fr\":30,\"ip\":0,\"op\":60,\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) +
           ",\"nm\":\"t\",\"ddd\":0,\"assets\":[],"
           "\"layers\":[{\"ddd\":0,\"ind\":1,\"ty\":4,\"nm\":\"box\",\"sr\":1,"
           "\"ks\":{\"o\":{\"a\":0,\"k\":100},\"r\":{\"a\":0,\"k\":0},"
           "\"p\":{\"a\":1,\"k\":[{\"t\":0,\"s\":[25,50,0],\"e\":[75,50,0],"
           "\"i\":{\"x\":[1],\"y\":[1]},\"o\":{\"x\":[0],\"y\":[0]}},{\"t\":59,\"s\":[75,50,0]}]},"
           "\"a\":{\"a\":0,\"k\":[0,0,0]},\"s\":{\"a\":0,\"k\":[100,100,100]}},\"ao\":0,"
           "\"shapes\":[{\"ty\":\"gr\",\"nm\":\"g\",\"it\":["
           "{\"ty\":\"rc\",\"nm\":\"r\",\"d\":1,\"s\":{\"a\":0,\"k\":[20,20]},\"p\":{\"a\":0,\"k\":[0,0]},\"r\":{\"a\":0,\"k\":0}},"
           "{\"ty\":\"fl\",\"nm\":\"f\",\"c\":{\"a\":0,\"k\":[1,0,0,1]},\"o\":{\"a\":0,\"k\":100},\"r\":1},"
           "{\"ty\":\"tr\",\"p\":{\"a\":0,\"k\":[0,0]},\"a\":{\"a\":0,\"k\":[0,0]},\"s\":{\"a\":0,\"k\":[100,100]},"
           "\"r\":{\"a\":0,\"k\":0},\"o\":{\"a\":0,\"k\":100}}]}],"
           "\"ip\":0,\"op\":60,\"st\":0,\"bm\":0}],"
           "\"markers\":[{\"tm\":0,\"cm\":\"intro\",\"dr\":30}]}";
}
