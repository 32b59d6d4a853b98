#!/usr/bin/env python3
"""The simulator's former command name: runs simulator.py with the same arguments."""
import os
import runpy

runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "simulator.py"), run_name="__main__")
