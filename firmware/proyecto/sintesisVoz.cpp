// Spanish speech synthesiser.
