// Placeholder until the downgrade suite lands.
