// The closed loop on the simulated loop.
